#include "classroom/CDlgClassRoom.h"

#include "classroom/CClassroomState.h"
#include "media/CVideoCapture.h"
#include "module/DocumentManager/PageBoardView.h"
#include "program/CDlgWait.h"
#include "program/Program.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"

platform::MessageLoop* g_pMessageLoop = nullptr;

CDlgClassRoom::CDlgClassRoom() = default;

CDlgClassRoom::~CDlgClassRoom() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

BOOL CDlgClassRoom::OnInitDialog() {
  if (!AttachSkin(u"DlgClassRoom")) {
    LOG_WARN("the skin has no window DlgClassRoom");
    return TRUE;
  }
  setUp_ = true;
  return TRUE;
}

void CDlgClassRoom::OnDestroy() {
  setUp_ = false;
  DetachSkin();
}

bool CDlgClassRoom::PreTranslateMessage(MSG*) { return false; }

void CDlgClassRoom::OnTimer(UINT_PTR) {}

void CDlgClassRoom::OnSize(UINT, int clientHeight) { lastClientHeight_ = clientHeight; }

void CDlgClassRoom::OnMove() {
  if (m_hWnd) GetWindowRect(m_hWnd, &lastWindowRect_);
}

void CDlgClassRoom::RelayToWaitDialog(WPARAM message, LPARAM value) {
  if (g_DlgWait.m_hWnd && IsWindow(g_DlgWait.m_hWnd))
    PostMessageW(g_DlgWait.m_hWnd, static_cast<UINT>(message), static_cast<WPARAM>(value), 0);
}

void CDlgClassRoom::OnRoomStateText() { SetPluginText(u"dlgclassroom_static_roomstate", roomStateText_); }

void CDlgClassRoom::ComposeShareAddress() {}

void CDlgClassRoom::ShowMessage(const std::u16string&) {}

void CDlgClassRoom::CloseRoom() {
  if (Exists()) DestroyWindow(m_hWnd);
}

void CDlgClassRoom::SetBoardReadOnly(bool) {}

void CDlgClassRoom::CollectFontFaces() {}
void CDlgClassRoom::CreateTalkViews() {}
void CDlgClassRoom::CreatePanels() { CreateUserLists(); }
void CDlgClassRoom::ApplyBoardPermission() {}
void CDlgClassRoom::ReleaseHostedWindows() {}

void CDlgClassRoom::SetPluginDisabled(const char16_t* name, bool disabled) {
  if (duPlugin* p = Plugin(name)) p->disable(disabled ? TRUE : FALSE);
}

void CDlgClassRoom::SetPluginVisible(const char16_t* name, bool visible) {
  if (duPlugin* p = Plugin(name)) p->visible(visible ? TRUE : FALSE);
}

void CDlgClassRoom::SetPluginTooltip(const char16_t* name, const std::u16string& tip) {
  if (duPlugin* p = Plugin(name)) p->tooltip(tip.c_str());
}

void CDlgClassRoom::RedrawPlugin(const char16_t* name) {
  if (duPlugin* p = Plugin(name)) p->Redraw(FALSE);
}

bool CDlgClassRoom::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_INITDIALOG: result = OnInitDialog(); return true;
    case WM_DESTROY: OnDestroy(); return false;
    case WM_SKIN_NOTIFY: {
      const auto* e = reinterpret_cast<const duEventInfo*>(lParam);
      result = e ? OnSkinNotify(reinterpret_cast<duPlugin*>(wParam), e->code, static_cast<int>(e->first),
                                static_cast<int>(e->second))
                 : 0;
      return true;
    }
    case WM_CLASSROOM_DOC_CHANGED:
      RequestDocumentPage();
      OnDocRestoreFailed();
      return true;
    case WM_CLASSROOM_PAGE_CHANGED: RequestDocumentPage(); return true;
    case WM_CLASSROOM_SHOW_PAGE: OnPageChanged(); return true;
    case WM_CLASSROOM_TO_WAIT: RelayToWaitDialog(wParam, lParam); return true;
    case WM_CLASSROOM_TOOL_CHANGED: OnBoardToolChanged(static_cast<int>(lParam)); return true;
    case WM_CLASSROOM_ROOM_STATE: OnRoomStateText(); return true;
    case WM_CLASSROOM_TALK_FONT: RefreshTalkFont(); return true;
    case WM_TIMER: OnTimer(wParam); return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCloseDocumentCommand) {
        OnCloseDocument();
        return true;
      }
      if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == kWebAddressEditId) {
        InvalidateRect(reinterpret_cast<HWND>(lParam), nullptr, TRUE);
        result = 0;
        return true;
      }
      return false;
    case WM_CLASSROOM_USER_ACTION: OnUserListAction(static_cast<int32_t>(wParam)); return true;
    case WM_CLASSROOM_PAGE_DOWNLOADS: result = 0; return true;
    case WM_SIZE: OnSize(static_cast<UINT>(wParam), HIWORD(lParam)); return true;
    case WM_CLOSE: result = 0; return true;  // only the close button's question closes the window
    case WM_MOVE: OnMove(); return true;
    case WM_SHOWWINDOW:
    case WM_PAINT:
    case WM_KILLFOCUS: result = 0; return false;
    case WM_CLASSROOM_TRANSFER_STATE: OnDocDownloadState(wParam, lParam); return true;
    default: return false;
  }
}
