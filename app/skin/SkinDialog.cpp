#include "app/skin/SkinDialog.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

#include "platform/gui/Shell.h"
#include "app/Logging.h"
#include "app/RunLater.h"
#include "app/skin/SkinGlobals.h"
#include "app/skin/SkinLog.h"
#include "platform/Text.h"
#include "uiengine/controls/duCheckBox.h"
#include "uiengine/controls/duRadio.h"
#include "uiengine/controls/duTabButton.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"
#include "platform/gui/Monitors.h"

CSkinDialog::~CSkinDialog() {
  // a dialog that goes before it ended reports nothing, and gives its owner back
  ended_ = nullptr;
  shown_ = false;
  ReleaseOwner();
  if (!m_hWnd || !IsWindow(m_hWnd)) return;
  // The derived part is gone by now: the window is cut off from this object
  // before it goes, so none of its last messages reaches ProcessWindowMessage.
  const HWND hwnd = m_hWnd;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  DetachSkin();
  m_hWnd = nullptr;
  DestroyWindow(hwnd);
}

INT_PTR CSkinDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CSkinDialog*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->m_hWnd = hwnd;
  }
  auto* self = reinterpret_cast<CSkinDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return FALSE;
  LRESULT result = 0;
  bool handled = false;
  if (message == WM_INITDIALOG) {
    result = self->Open();
    handled = true;
  } else if (message == WM_DESTROY) {
    // gone with its owner before it ended
    if (self->shown_) self->Finish(kEndedWithOwner);
    self->OnDestroy();
    self->DetachSkin();
  } else if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE && self->holdLater_) {
    // the user turned to it: from now on it holds its owner, as it would
    // have from the start
    const HWND owner = std::exchange(self->holdLater_, nullptr);
    if (self->shown_ && IsWindow(owner)) self->heldOwner_ = platform::WindowHold(owner, hwnd);
  } else if (message == WM_SIZE && (wParam == SIZE_MAXIMIZED || wParam == SIZE_RESTORED)) {
    self->ShowMaximizeState(wParam == SIZE_MAXIMIZED);
  } else if (message == WM_SYSCOMMAND && ((wParam & 0xFFF0) == SC_MAXIMIZE || (wParam & 0xFFF0) == SC_RESTORE)) {
    self->ShowMaximizeState((wParam & 0xFFF0) == SC_MAXIMIZE);
  }
  // the map may answer WM_INITDIALOG in place of the handler
  LRESULT mapResult = 0;
  if (self->ProcessWindowMessage(hwnd, message, wParam, lParam, mapResult)) {
    handled = true;
    result = mapResult;
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    if (self->m_hWnd == hwnd) self->m_hWnd = nullptr;
    self->byShow_ = false;
  }
  if (!handled) return FALSE;
  if (message == WM_INITDIALOG) return result;
  SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
  return TRUE;
}

BOOL CSkinDialog::Open() {
  OnBeforeAttach();
  if (skin_ && !AttachSkin(skin_)) {
    LOG4CPLUS_WARN(SkinLog(), "the skin has no window " << platform::utf16_to_utf8(skin_));
    if (without_ == WithoutSkin::kEnd) {
      EndDialog(-1);
      return FALSE;
    }
  }
  // The dialog is set up before its first paint, which draws all of it:
  // the texts and states its set-up changes are not drawn one by one first.
  duWindow* window = SkinWindow();
  if (window) window->DeferRedraws(true);
  const BOOL result = OnInitDialog();
  // (the set-up may have closed the dialog and let go of its skin)
  if (window && SkinWindow() == window) window->DeferRedraws(false);
  // A window that names itself keeps its name; the others are named by the
  // caption the skin draws, for the desktop's task bar and window lists.
  if (m_hWnd && GetWindowTextLengthW(m_hWnd) == 0) {
    captionFromSkin_ = true;
    NameBySkinCaption();
  }
  return result;
}

namespace {

// The caption the skin draws on a window: the first of its own controls in
// the title's look that has a text (a window may keep an empty one first,
// for a name it shows only at times).
std::u16string CaptionOf(duWindow* window) {
  for (duPlugin* p = window ? window->GetFirstChild() : nullptr; p; p = p->GetNextSibling()) {
    const char16_t* style = p->style();
    const char16_t* text = p->text();
    if (style && std::u16string_view(style) == u"window_title" && text && *text) return text;
  }
  return {};
}

}  // namespace

void CSkinDialog::NameBySkinCaption() {
  if (!m_hWnd || !captionFromSkin_) return;
  std::u16string now(static_cast<size_t>(GetWindowTextLengthW(m_hWnd)) + 1, u'\0');
  now.resize(static_cast<size_t>(GetWindowTextW(m_hWnd, now.data(), static_cast<int>(now.size()))));
  // named by the dialog since: that name stays
  if (now != skinName_) {
    captionFromSkin_ = false;
    return;
  }
  const std::u16string caption = CaptionOf(SkinWindow());
  if (caption == now) return;
  skinName_ = caption;
  SetWindowTextW(m_hWnd, caption.c_str());
}

HWND CSkinDialog::CreateHidden(HWND parent) {
  return CreateDialogParamW(nullptr, nullptr, parent, &CSkinDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

HWND CSkinDialog::Create(HWND parent) {
  const HWND window = CreateHidden(parent);
  if (!window || !IsWindow(window) || IsWindowVisible(window)) return window;
  // as the skin's attach used to show it, now at the place its set-up chose
  if (duWindow* skin = SkinWindow(); attached_ && skin && skin->visible()) ShowWindow(window, SW_SHOW);
  return window;
}

HWND CSkinDialog::Show(HWND owner, std::function<void(INT_PTR)> ended) {
  if (shown_ || opening_ || (m_hWnd && IsWindow(m_hWnd) && !byShow_)) {
    LOG4CPLUS_WARN(SkinLog(), "a dialog already showing was asked to show again: refused");
    return nullptr;
  }
  // the window of its last showing, hidden since it ended, goes first
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  ended_ = std::move(ended);
  endedInSetUp_ = nullptr;
  shown_ = true;
  byShow_ = true;
  // Shown while the user types into its owner, it comes without the
  // keyboard (the platform's rule) and holds the owner only once the user
  // turns to it: the keys being typed are not lost meanwhile.
  const HWND typing = platform::TypingInto();
  if (owner && IsWindow(owner) && typing && GetAncestor(typing, GA_ROOT) == GetAncestor(owner, GA_ROOT))
    holdLater_ = GetAncestor(owner, GA_ROOT);
  else if (owner && IsWindow(owner))
    heldOwner_ = platform::WindowHold(owner, nullptr);
  opening_ = true;
  // a dialog its owner waits for is a modal one for the window manager too
  const HWND window = heldOwner_.Held() ? CreateHeldDialogParamW(nullptr, nullptr, owner, &CSkinDialog::DialogProc,
                                                                 reinterpret_cast<LPARAM>(this))
                                        : CreateHidden(owner);
  opening_ = false;
  auto inSetUp = std::exchange(endedInSetUp_, nullptr);
  if (!window || (inSetUp && setUpResult_ == -1)) {
    // not made, or its set-up found nothing to show (no skin)
    shown_ = false;
    ended_ = nullptr;
    ReleaseOwner();
    if (window && IsWindow(window)) DestroyWindow(window);
    byShow_ = false;
    return nullptr;
  }
  if (inSetUp) {
    // ended by its own set-up: reported from the loop, unless the dialog
    // goes first
    RunLater([life = std::weak_ptr<int>(life_), call = std::move(inSetUp), result = setUpResult_] {
      if (!life.expired()) call(result);
    });
    return window;
  }
  if (shown_) {
    heldOwner_.SetHolder(window);
    if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOWNORMAL);
    platform::KeepDialogKeys(window);
  }
  return window;
}

void CSkinDialog::ReleaseOwner() {
  holdLater_ = nullptr;
  heldOwner_.Release();
}

void CSkinDialog::Finish(INT_PTR result) {
  if (!shown_) return;
  shown_ = false;
  // the owner comes back before the window hides, so the activation
  // returns to it
  ReleaseOwner();
  if (m_hWnd && IsWindow(m_hWnd)) ShowWindow(m_hWnd, SW_HIDE);
  auto ended = std::exchange(ended_, nullptr);
  if (!ended) return;
  if (opening_) {
    endedInSetUp_ = std::move(ended);
    setUpResult_ = result;
    return;
  }
  ended(result);
}

// ---- the dialogs OpenDialog keeps -------------------------------------------

namespace {

struct KeptDialog {
  std::unique_ptr<CSkinDialog> dialog;
  bool ended = false;
};

std::map<uint64_t, KeptDialog>& Kept() {
  static std::map<uint64_t, KeptDialog> kept;
  return kept;
}
uint64_t g_lastKept = 0;

}  // namespace

CSkinDialog* dialog_keeper::Keep(std::unique_ptr<CSkinDialog> dialog, const BoxFor& over,
                                 std::function<void(CSkinDialog&, INT_PTR)> ended) {
  if (!dialog) return nullptr;
  const uint64_t id = ++g_lastKept;
  CSkinDialog* d = dialog.get();
  Kept()[id] = KeptDialog{std::move(dialog), false};
  auto bound = over.Bind(std::move(ended), "the end of a dialog");
  const HWND shown = d->Show(over.Owner(), [id, d, bound = std::move(bound)](INT_PTR result) {
    // it goes from the loop, out of its own window's procedure
    RunLater([id] { Kept().erase(id); });
    if (auto it = Kept().find(id); it != Kept().end()) it->second.ended = true;
    bound(*d, result);
  });
  if (!shown) {
    Kept().erase(id);
    return nullptr;
  }
  return d;
}

CSkinDialog* dialog_keeper::Find(const std::function<bool(CSkinDialog&)>& which) {
  for (auto& [id, kept] : Kept())
    if (!kept.ended && kept.dialog && which(*kept.dialog)) return kept.dialog.get();
  return nullptr;
}

int KeptDialogs() {
  int n = 0;
  for (auto& [id, kept] : Kept()) n += kept.ended ? 0 : 1;
  return n;
}

void CloseKeptDialogs() {
  auto kept = std::move(Kept());
  Kept().clear();
  kept.clear();
}

void RaiseDialog(CSkinDialog& dialog) {
  if (!dialog.m_hWnd || !IsWindow(dialog.m_hWnd)) return;
  ShowWindow(dialog.m_hWnd, SW_SHOW);
  BringWindowToTop(dialog.m_hWnd);
  SetForegroundWindow(dialog.m_hWnd);
}

void CSkinDialog::EndDialog(INT_PTR result) {
  if (byShow_) {
    Finish(result);
    return;
  }
  if (m_hWnd) ::EndDialog(m_hWnd, result);
}

bool CSkinDialog::AttachSkin(const char16_t* name) {
  if (!g_pSkinManager || !m_hWnd) return false;
  // Sized and at the template's place, but shown only once its set-up has
  // put it where it belongs (centred, maximised): mapped at the template's
  // position first, it would be seen there and then jump.
  attached_ = g_pSkinManager->duAttachUnshown(m_hWnd, name) != FALSE;
  duWindow* window = attached_ ? g_pSkinManager->duGetWindow(m_hWnd) : nullptr;
  if (window && !(GetWindowLongPtrW(m_hWnd, GWL_STYLE) & WS_CHILD))
    SetWindowPos(m_hWnd, nullptr, window->x(), window->y(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return attached_;
}

void CSkinDialog::DetachSkin() {
  if (attached_ && g_pSkinManager && m_hWnd) g_pSkinManager->duDetach(m_hWnd);
  attached_ = false;
}

duWindow* CSkinDialog::SkinWindow() const {
  return g_pSkinManager && m_hWnd ? g_pSkinManager->duGetWindow(m_hWnd) : nullptr;
}

duPlugin* CSkinDialog::Plugin(const char16_t* name) const {
  duWindow* w = SkinWindow();
  return w ? w->GetPluginByName(name) : nullptr;
}

void CSkinDialog::SetPluginText(const char16_t* name, const std::u16string& text, bool redraw) {
  if (duPlugin* p = Plugin(name)) {
    p->text(text.c_str());
    if (redraw) p->Redraw(FALSE);
    // the caption changed: the window's name follows
    NameBySkinCaption();
  }
}

std::u16string CSkinDialog::PluginText(const char16_t* name) const {
  duPlugin* p = Plugin(name);
  const char16_t* t = p ? p->text() : nullptr;
  return t ? std::u16string(t) : std::u16string();
}

bool CSkinDialog::IsPluginChecked(const char16_t* name) const {
  duPlugin* p = Plugin(name);
  if (auto* box = dynamic_cast<duCheckBox*>(p)) return box->checked() != FALSE;
  return p && IsCheckedState(p->state());
}

void CSkinDialog::ShowMaximizeState(bool maximized) {
  if (!dynamic_cast<duCheckBox*>(Plugin(u"sys_button_max"))) return;
  SetPluginChecked(u"sys_button_max", !maximized);
  Plugin(u"sys_button_max")->tooltip(maximized ? u"还原" : u"最大化");
}

void CSkinDialog::SetPluginChecked(const char16_t* name, bool checked) {
  duPlugin* p = Plugin(name);
  if (auto* box = dynamic_cast<duCheckBox*>(p)) {
    box->checked(checked ? TRUE : FALSE);
  } else if (auto* radio = dynamic_cast<duRadio*>(p)) {
    // one choice of a group: checking it takes the check from the others,
    // which are redrawn with it
    if (checked)
      radio->checked(TRUE);
    else
      radio->state(DU_STATE_NORMAL);
    if (duPlugin* group = radio->GetParent(); group && checked) p = group;
  } else if (auto* tab = dynamic_cast<duTabButton*>(p)) {
    // a tab keeps its choice apart from its look: both change (taking the
    // checked bit off its look alone left a chosen tab with no look at all)
    tab->ShowSelected(checked);
  } else if (p) {
    p->state(checked ? (p->state() | DU_STATE_CHECKED) : (p->state() & ~DU_STATE_CHECKED));
  }
  RECT r{};
  if (p) p->GetRect(&r);
  if (p) InvalidateRect(m_hWnd, &r, TRUE);
}

bool CSkinDialog::PluginRect(const char16_t* name, RECT* out) const {
  duPlugin* p = Plugin(name);
  if (!p) return false;
  p->GetRect(out);
  return true;
}

void CSkinDialog::PaintLevelBar(const char16_t* name, int level, HBRUSH filled, HBRUSH rest, LevelBar* bar) {
  duWindow* w = SkinWindow();
  RECT r{};
  if (!w || !m_hWnd || !PluginRect(name, &r)) return;
  if (bar->level == level && bar->paints == w->Paints()) return;
  HDC dc = GetDC(m_hWnd);
  if (!dc) return;
  RECT left = r, right = r;
  left.right = r.left + (r.right - r.left) * level / 100;
  right.left = left.right;
  FillRect(dc, &left, filled);
  FillRect(dc, &right, rest);
  ReleaseDC(m_hWnd, dc);
  bar->level = level;
  bar->paints = w->Paints();
}

HWND CSkinDialog::EditWindow(int controlId) const { return m_hWnd ? GetDlgItem(m_hWnd, controlId) : nullptr; }

void CSkinDialog::CenterWindow(HWND over) {
  RECT me{};
  GetWindowRect(m_hWnd, &me);
  const bool onDesktop = !over || !IsWindowVisible(over) || IsIconic(over);
  // Over its owner a window lies on the owner's monitor; over the desktop on
  // the monitor it stands on. Either way it is made to fit that monitor's
  // work area, the part the desktop's panels leave free, and pushed back
  // into it: a dialog over an owner dragged into a corner would otherwise
  // hang its buttons off the screen, and a skin laid out for a larger screen
  // its foot, the talk input and the status bar, off a 1366x768 laptop's
  // (and be restored to that size after a maximise).
  const RECT work = MonitorOfWindow(onDesktop ? m_hWnd : over).work;
  RECT ref = work;
  if (!onDesktop) GetWindowRect(over, &ref);
  int w = me.right - me.left, h = me.bottom - me.top;
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (work.right > work.left && work.bottom > work.top) {
    // never below the skin's smallest size
    MINMAXINFO limits{};
    SendMessageW(m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    const int fitWidth = std::max<int>(work.right - work.left, limits.ptMinTrackSize.x);
    const int fitHeight = std::max<int>(work.bottom - work.top, limits.ptMinTrackSize.y);
    if (w <= fitWidth && h <= fitHeight) flags |= SWP_NOSIZE;
    w = std::min(w, fitWidth);
    h = std::min(h, fitHeight);
  } else {
    flags |= SWP_NOSIZE;
  }
  int x = ref.left + ((ref.right - ref.left) - w) / 2, y = ref.top + ((ref.bottom - ref.top) - h) / 2;
  // the far edges first: a window larger than the area keeps its top left
  // corner (the caption and the closing button) on the screen
  x = std::max<int>(std::min<int>(x, work.right - w), work.left);
  y = std::max<int>(std::min<int>(y, work.bottom - h), work.top);
  SetWindowPos(m_hWnd, nullptr, x, y, w, h, flags);
}

std::u16string NotifySender(WPARAM wParam) {
  auto* p = reinterpret_cast<duPlugin*>(wParam);
  const char16_t* n = p ? p->name() : nullptr;
  return n ? std::u16string(n) : std::u16string();
}

int NotifyCode(LPARAM lParam) {
  auto* e = reinterpret_cast<const duEventInfo*>(lParam);
  return e ? e->code : 0;
}
