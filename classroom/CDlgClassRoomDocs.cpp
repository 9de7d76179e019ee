// The classroom window's document panel: the tabs over the whiteboard, the
// current page, and the document store's reports.
#include <cstdio>
#include <string>

#include "app/CUserInfo.h"
#include "classroom/CClassroomState.h"
#include "classroom/CDlgClassRoom.h"
#include "module/DocumentManager/CDocumentManager.h"
#include "module/DocumentManager/CPageDraw.h"
#include "module/DocumentManager/PageBoardView.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "module/SocketLayerNetWork/SendRequest.h"
#include "platform/Text.h"
#include "program/CDlgWait.h"
#include "program/Program.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

using DocumentManager::CDocumentManager;

namespace {

CClassroomState& S() { return g_ClassroomState; }

bool IsOwnUser(int32_t id) { return id == g_UserInfo.user_id; }

// The document id of a tab named "文档_%d"; 0 for any other name.
int32_t DocumentOfTab(const std::u16string& name) {
  const std::u16string head = u"文档_";
  if (name.compare(0, head.size(), head) != 0 || name.size() == head.size()) return 0;
  int64_t id = 0;
  for (size_t i = head.size(); i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return 0;
    id = id * 10 + (name[i] - u'0');
    if (id > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(id);
}

std::u16string Format(const char* format, int a, int b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return platform::utf8_to_utf16(text);
}

}  // namespace

// ---- the store's reports -------------------------------------------------------

void CDlgClassRoom::OnPageTransferStarted(bool download, int32_t, int32_t) {
  // Every transfer report is posted to the window instead of changing controls here. wParam is 0
  // for a download and 1 for an upload. lParam -1 is the start marker, which OnDocDownloadState
  // shows as the ready text.
  PostMessageW(m_hWnd, WM_CLASSROOM_TRANSFER_STATE, download ? 0 : 1, -1);
}

void CDlgClassRoom::OnPageTransferProgress(bool download, int32_t, int32_t, int percent) {
  // lParam carries the percent itself, so a report of 42 shows as "42%" in OnDocDownloadState.
  PostMessageW(m_hWnd, WM_CLASSROOM_TRANSFER_STATE, download ? 0 : 1, percent);
}

void CDlgClassRoom::OnPageTransferDone(bool download, int32_t, int32_t) {
  // A finished download means the page image is now held by the store, so the show-page message is
  // posted before the -2 done marker. A finished upload only updates the indicator.
  if (download) PostMessageW(m_hWnd, WM_CLASSROOM_SHOW_PAGE, 0, 0);
  PostMessageW(m_hWnd, WM_CLASSROOM_TRANSFER_STATE, download ? 0 : 1, -2);
}

void CDlgClassRoom::OnDocumentError(const std::u16string&, int code) {
  // Indexed by the store's error code: codes 1 to 4 pick a message, while slot 0 and any other
  // code give an empty text.
  static const char16_t* const kTexts[] = {
      u"",
      u"打开文档失败，出现该问题的原因可能是您未安装OFFICE软件，或安装的OFFICE软件版本不兼容",
      u"您打开的可能是一个空文档",
      u"文档转图片失败，出现该问题的原因可能是您未安装OFFICE软件，或安装的OFFICE软件版本不兼容",
      u"打开文档失败"};
  // Without a live wait dialog there is nowhere to show the error, so nothing is posted either.
  if (!g_DlgWait.m_hWnd || !IsWindow(g_DlgWait.m_hWnd)) return;
  g_DlgWait.SetErrorText(code >= 1 && code <= 4 ? kTexts[code] : u"");
  // lParam 1 tells the wait to end as failed; OnDocumentReady posts the same message with 0.
  PostMessageW(m_hWnd, WM_CLASSROOM_TO_WAIT, WM_NET_RESULT, 1);
}

void CDlgClassRoom::OnConvertProgress(int pageCount, int pagesDone) {
  char text[96];
  // The done count comes first, so 3 of 12 converted pages shows as 3/12.
  std::snprintf(text, sizeof text, "正在处理文档内容：%d/%d", pagesDone, pageCount);
  g_DlgWait.SetText(platform::utf8_to_utf16(text));
  PostMessageW(m_hWnd, WM_CLASSROOM_TO_WAIT, WM_WAIT_PROGRESS, 0);
}

void CDlgClassRoom::OnDocumentReady(const std::u16string&, int32_t, int) {
  PostMessageW(m_hWnd, WM_CLASSROOM_TO_WAIT, WM_NET_RESULT, 0);
}

void CDlgClassRoom::OnDocumentAdded(const std::u16string& path, int32_t document) {
  char name[32];
  // The tab name carries the document id so DocumentOfTab can read it back; document 57 gives the
  // tab 文档_57.
  std::snprintf(name, sizeof name, "文档_%d", document);
  AddDocumentTab(platform::utf8_to_utf16(name), path);
  PostMessageW(m_hWnd, WM_CLASSROOM_SHOW_PAGE, 0, 0);
}

void CDlgClassRoom::OnDocumentRemoved(int32_t document, int32_t) {
  char name[32];
  // Builds the same name OnDocumentAdded gave the tab, so both the control and the docTabs_ entry
  // of that document go.
  std::snprintf(name, sizeof name, "文档_%d", document);
  const std::u16string tab = platform::utf8_to_utf16(name);
  if (duWindow* w = SkinWindow()) w->RemovePlugin(tab.c_str());
  std::erase(docTabs_, tab);
  // The current document may differ after the removal, so its current page is shown or fetched
  // again.
  RequestDocumentPage();
}

void CDlgClassRoom::OnDocumentChanged(int32_t previousDocument, int32_t newDocument) {
  PostMessageW(m_hWnd, WM_CLASSROOM_DOC_CHANGED, static_cast<WPARAM>(previousDocument), newDocument);
}

void CDlgClassRoom::OnPageChanged(int32_t previousPage, int32_t newPage) {
  PostMessageW(m_hWnd, WM_CLASSROOM_PAGE_CHANGED, static_cast<WPARAM>(previousPage), newPage);
}

// A change to the page's drawings redraws the page through the show-page message.
void CDlgClassRoom::OnPageDrawsChanged() { PostMessageW(m_hWnd, WM_CLASSROOM_SHOW_PAGE, 0, 0); }

void CDlgClassRoom::OnScrollPosChanged(int32_t x, int32_t y) {
  // Scroll and cursor reports go straight to the board and are dropped while the board or its
  // window does not exist.
  if (board_ && board_->Window()) board_->ScrollToPosition(x, y);
}

void CDlgClassRoom::OnCursorPosChanged(int32_t x, int32_t y) {
  if (board_ && board_->Window()) board_->ShowCursor(x, y, 0);
}

// Decodes one serialized draw record and replays it on the board. Each Get* returns false for a
// record that does not fit its kind, and then nothing is drawn.
void CDlgClassRoom::OnPageDrawAdded(const std::string& record) {
  if (!board_ || !board_->Window()) return;
  const DocumentManager::CPageDraw draw(record);
  // Drawing goes through the board's IBoardView interface with 16-bit coordinates. The colour is
  // passed as unsigned.
  DocumentManager::IBoardView& view = *board_;
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t colour = 0;
  switch (draw.GetKind()) {
    case DocumentManager::PAGE_DRAW_TEXT: {
      std::u16string text, face;
      uint8_t size = 0;
      if (draw.GetText(text, face, size, colour, x1, y1, x2, y2))
        view.DrawText(static_cast<uint32_t>(colour), face, size, x1, y1, x2, y2, text, 0);
      break;
    }
    case DocumentManager::PAGE_DRAW_LINE: {
      bool transparent = false;
      uint8_t width = 0;
      if (draw.GetLine(transparent, width, colour, x1, y1, x2, y2))
        view.DrawLine(transparent ? 1 : 0, static_cast<uint32_t>(colour), width, x1, y1, x2, y2, 1, 0);
      break;
    }
    case DocumentManager::PAGE_DRAW_ERASER:
      if (draw.GetEraser(x1, y1, x2, y2)) view.Erase(0, x1, y1, x2, y2);
      break;
    case DocumentManager::PAGE_DRAW_MARK:
      if (draw.GetMark(x1, y1)) view.DrawMark(x1, y1, 0);
      break;
    // Record kinds other than the four handled draw nothing.
    default: break;
  }
}

void CDlgClassRoom::OnPageCleared() {
  // Clearing redraws the board, and is skipped when the board has no window.
  if (board_ && board_->Window()) board_->Redraw();
}

void CDlgClassRoom::OnPageTransferFailed(bool, int32_t, int32_t) {
  // A failed transfer ends the indicator with the -2 done marker in the download style.
  PostMessageW(m_hWnd, WM_CLASSROOM_TRANSFER_STATE, 0, -2);
}

// ---- pages -------------------------------------------------------------------

void CDlgClassRoom::RequestDocumentPage() {
  // Shows the current page if the store already holds it, otherwise asks the server for it. As in
  // every page request here, the page number is narrowed to 16 bits.
  auto& store = CDocumentManager::GetInstance();
  const int32_t document = store.CurrentDocument();
  const int32_t page = store.GetCurrentPage(document);
  if (store.HasPage(document, page))
    PostMessageW(m_hWnd, WM_CLASSROOM_SHOW_PAGE, 0, 0);
  else
    SendGetDocumentPageReq(S().classroom_id, g_UserInfo.user_id, document, static_cast<int16_t>(page));
}

void CDlgClassRoom::OnDocRestoreFailed() {
  // Converting a document again after a login elsewhere comes with opening
  // documents; the page images the service holds still show.
}

// Refreshes the counter, so page 3 of 12 shows "3 / 12", and puts the page number in the page box.
// It also posts the page's download count and draws the page on the board if one exists.
void CDlgClassRoom::OnPageChanged() {
  auto& store = CDocumentManager::GetInstance();
  const int32_t document = store.CurrentDocument();
  const int32_t page = store.GetCurrentPage(document);
  const int32_t count = store.GetPageCount(document);
  SetPluginText(u"dlgclassroom_static_pagetext", Format("%d / %d", page, count));
  SetPluginText(u"dlgclassroom_combobox_tools14", Format("%d", page));
  PostMessageW(m_hWnd, WM_CLASSROOM_PAGE_DOWNLOADS, static_cast<WPARAM>(store.GetPageDownloadCount(document, page)),
               0);
  if (board_ && board_->Window()) store.ShowCurrentPage(board_.get());
}

// direction 0 is download. state -1 shows the ready text, -2 the done text, and any other value is
// shown as a percent.
void CDlgClassRoom::OnDocDownloadState(WPARAM direction, LPARAM state) {
  duPlugin* p = Plugin(u"dlgclassroom_docdownloadstate");
  if (!p) return;
  const bool down = direction == 0;
  std::u16string text;
  if (state == -1)
    text = u"准备";
  else if (state == -2)
    text = u"完成";
  else
    text = Format("%d%%", static_cast<int>(state));
  // Only the done state switches to the 50 style variants, so a finished upload uses
  // dlgclassroom_docdownloadstate_up50.
  p->style(state == -2 ? (down ? u"dlgclassroom_docdownloadstate_down50" : u"dlgclassroom_docdownloadstate_up50")
                       : (down ? u"dlgclassroom_docdownloadstate_down" : u"dlgclassroom_docdownloadstate_up"));
  SetPluginText(u"dlgclassroom_docdownloadstate", text);
}

void CDlgClassRoom::OnOpenDocument() {
  // Each toolbar handler returns at once while its button is disabled.
  if (duPlugin* p = Plugin(u"dlgclassroom_button_tools2"); p && p->disable()) return;
  // opening and converting documents comes with the document panel
  LOG_INFO("opening documents is not part of this build");
}

// Only the clear request for the current page is sent; nothing on the board is erased here.
void CDlgClassRoom::OnClearPageDraw() {
  if (duPlugin* p = Plugin(u"dlgclassroom_button_tools1"); p && p->disable()) return;
  auto& store = CDocumentManager::GetInstance();
  const int32_t document = store.CurrentDocument();
  SendClearPageDrawReq(S().classroom_id, g_UserInfo.user_id, document,
                       static_cast<int16_t>(store.GetCurrentPage(document)));
}

// The store decides whether the page exists: an empty image path, as for page 0 or one past the
// last page, sends nothing. The next page's image goes along and is empty on the last page.
void CDlgClassRoom::ChangePageTo(int page) {
  auto& store = CDocumentManager::GetInstance();
  const int32_t document = store.CurrentDocument();
  const std::string image = store.GetPageImageFile(document, page);
  if (image.empty()) return;  // before the first page, after the last, or not converted
  const std::string next = store.GetPageImageFile(document, page + 1);
  SendChangePage(S().classroom_id, g_UserInfo.user_id, document, static_cast<int16_t>(page), image.c_str(),
                 next.c_str());
}

void CDlgClassRoom::OnPrevPage() {
  if (duPlugin* p = Plugin(u"dlgclassroom_button_tools12"); p && p->disable()) return;
  auto& store = CDocumentManager::GetInstance();
  // Steps one page back from the current page; ChangePageTo refuses a step past either end.
  ChangePageTo(store.GetCurrentPage(store.CurrentDocument()) - 1);
}

void CDlgClassRoom::OnNextPage() {
  if (duPlugin* p = Plugin(u"dlgclassroom_button_tools13"); p && p->disable()) return;
  auto& store = CDocumentManager::GetInstance();
  ChangePageTo(store.GetCurrentPage(store.CurrentDocument()) + 1);
}

// Reads the leading digits of the page box, so "12abc" gives 12. Reading stops at the first
// non-digit or once past 100000, which keeps the int from overflowing.
void CDlgClassRoom::GoToTypedPage() {
  if (duPlugin* p = Plugin(u"dlgclassroom_button_tools15"); p && p->disable()) return;
  // Typed pages are only followed while the interactive document tab is checked.
  if (!IsPluginChecked(u"dlgclassroom_tabbutton_interactivedoc")) return;
  auto& store = CDocumentManager::GetInstance();
  int target = 0;
  for (char16_t c : PluginText(u"dlgclassroom_combobox_tools14")) {
    if (c < u'0' || c > u'9') break;
    target = target * 10 + (c - u'0');
    if (target > 100000) break;
  }
  // 0, which is what empty or non-numeric text gives, and any page above the document's count are
  // refused with a message.
  if (target == 0 || target > store.GetPageCount(store.CurrentDocument())) {
    ShowMessage(u"无效页码");
    return;
  }
  ChangePageTo(target);
}

// ---- tabs --------------------------------------------------------------------

void CDlgClassRoom::OnDocTabClick(const std::u16string& tabName) {
  // Only the whiteboard owner with full control may switch documents. The tab is checked locally
  // and the others are told to show that document's current page and the page after it.
  if (!IsOwnUser(S().white_board_ower_id) || S().white_board_optype != kBoardFullControl) return;
  SelectTab(tabName);
  auto& store = CDocumentManager::GetInstance();
  const int32_t document = DocumentOfTab(tabName);
  const int32_t page = store.GetCurrentPage(document);
  const std::string image = store.GetPageImageFile(document, page);
  const std::string next = store.GetPageImageFile(document, page + 1);
  SendChangePage(S().classroom_id, g_UserInfo.user_id, document, static_cast<int16_t>(page), image.c_str(),
                 next.c_str());
}

void CDlgClassRoom::OnDocTabMenu(const std::u16string& tabName) {
  // Remembers the document the tab menu was opened for, so OnCloseDocument can remove it. A tab
  // name that is not a document tab leaves 0.
  menuDocumentId_ = DocumentOfTab(tabName);
  // closing documents comes with the document panel
}

void CDlgClassRoom::OnCloseDocument() {
  // 0 means the menu belonged to no document tab, so no removal is sent.
  if (menuDocumentId_ != 0) SendRemoveDocumentReq(S().classroom_id, g_UserInfo.user_id, menuDocumentId_);
}

void CDlgClassRoom::AddDocumentTab(const std::u16string& tabName, const std::u16string& filePath) {
  duPlugin* strip = Plugin(u"dlgclassroom_layout_doctabtoolswhiteboard");
  // Returns without the tab strip or skin manager. It also returns when a control of that name
  // already exists, so adding the same document twice makes one tab.
  if (!strip || !g_pSkinManager || Plugin(tabName.c_str())) return;
  duPlugin* tab = g_pSkinManager->CreatePluginInWindow(u"checkbox", tabName.c_str(), strip, TRUE);
  if (!tab) return;
  // the file's name without its folder and extension, short names whole
  std::u16string shown = filePath.substr(filePath.find_last_of(u"/\\") == std::u16string::npos
                                             ? 0
                                             : filePath.find_last_of(u"/\\") + 1);
  // A path like C:\docs\Lesson plan.pptx leaves "Lesson plan". A dot in first place is not taken
  // as an extension, so ".notes" stays whole.
  if (const size_t dot = shown.rfind(u'.'); dot != std::u16string::npos && dot > 0) shown.resize(dot);
  // Names over 7 characters show their first four plus "...", as in "Less...". The tooltip keeps
  // the full name.
  const std::u16string label = shown.size() > 7 ? shown.substr(0, 4) + u"..." : shown;
  tab->style(u"dlgclassroom_checkbox_doctabtoolswhiteboard");
  tab->text(label.c_str());
  tab->tooltip(shown.c_str());
  tab->visible(TRUE);
  tab->SetPosition(0, 1, 0, 0, 0, 0, 90, 22);
  tab->SetZorder(4, TRUE);
  // The tab joins docTabs_ before SelectTab so that it is checked and every other document tab
  // unchecked.
  docTabs_.push_back(tabName);
  SelectTab(tabName);
  RECT stripRect{}, tabRect{};
  strip->GetRect(&stripRect);
  // Walks the tabs oldest first and re-reads the new tab's rect each pass. While its right edge
  // lies past the strip's, it hides the next visible earlier tab.
  for (const auto& name : docTabs_) {
    tab->GetRect(&tabRect);
    if (tabRect.right <= stripRect.right) break;
    if (duPlugin* first = Plugin(name.c_str()); first && first != tab && first->visible()) first->visible(FALSE);
  }
  strip->Redraw(TRUE);
}

void CDlgClassRoom::SelectTab(const std::u16string& tabName) {
  // Checks exactly the named tab among the document tabs and the whiteboard tab; a name matching
  // none unchecks them all.
  for (const auto& name : docTabs_) SetPluginChecked(name.c_str(), name == tabName);
  SetPluginChecked(kWhiteboardTabName, tabName == kWhiteboardTabName);
}
