/*
 * Hosts a native Win32 EDIT child window inside a plugin and skins its frame and its text
 * background from the plugin's style group. OnInit creates and attaches the EDIT, takes the
 * plugin's children as border plugins and hooks the window's messages. WindowProc then reserves
 * the border widths as non-client area, paints that frame with PaintBorder, and turns mouse moves,
 * clicks and leaving into hover state and calls on the border plugins. OnMessage answers the
 * colour request for the edit with a pattern brush cut from the same skin picture, kept in
 * background_ until the next request or destruction.
 */
#include "uiengine/controls/duEdit.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/widgets/Edit.h"
#include "platform/gui/Window.h"
#include "uiengine/controls/duControlDraw.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duFont.h"
#include "uiengine/duStyleGroup.h"

namespace {

// Takes the rect by value and returns the offset copy.
RECT Moved(RECT r, int dx, int dy) {
  OffsetRect(&r, dx, dy);
  return r;
}

}  // namespace

DWORD duEdit::EditStyle(BOOL multiline, BOOL password, BOOL wantreturn) {
  DWORD style = WS_CHILD | WS_VISIBLE;
  // A password is never shown in clear: with both set the edit stays a
  // single-line password edit rather than a multi-line one that would show
  // what is typed.
  if (password)
    style |= ES_PASSWORD | ES_AUTOHSCROLL;
  else if (multiline)
    style |= ES_MULTILINE;
  else
    style |= ES_AUTOHSCROLL;
  // ES_WANTRETURN only changes behaviour for multi-line edits, so it is harmless on the
  // single-line styles.
  if (wantreturn) style |= ES_WANTRETURN;
  return style;
}

duEdit::~duEdit() {
  border_.clear();
  if (background_ != nullptr) DeleteObject(background_);
  background_ = nullptr;
  // The handle is read before Detach so the window can still be destroyed after it.
  HWND edit = GetAttach();
  Detach();
  // The EDIT window belongs to this plugin: left behind it would stay on
  // the host, typed into but read by nobody.
  if (IsWindow(edit)) DestroyWindow(edit);
}

void duEdit::Destroy() { duHwndObj::Destroy(); }

duEdit* duEdit::font(const char16_t* name) {
  // font_ is only read in OnInit, so a name set later does not change an existing window's font.
  CopyName(font_, name);
  return this;
}

const char16_t* duEdit::text() {
  HWND edit = GetAttach();
  if (IsWindow(edit)) {
    const auto length = static_cast<size_t>(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0));
    // One extra character for the terminator; resizing to the first NUL trims the buffer if the
    // window copied fewer characters than it first reported.
    std::u16string buffer(length + 1, u'\0');
    SendMessageW(edit, WM_GETTEXT, static_cast<WPARAM>(length + 1), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    // The live text is stored back into the plugin, so the returned pointer is always the plugin's
    // copy, and without a window the last stored text is returned.
    duPlugin::text(buffer.c_str());
  }
  return duPlugin::text();
}

duCtrlBase* duEdit::text(const char16_t* value) {
  HWND edit = GetAttach();
  // The window gets an empty string for null, while the plugin stores the value as given.
  if (IsWindow(edit)) SetWindowTextW(edit, value != nullptr ? value : u"");
  return duPlugin::text(value);
}

int duEdit::OnCreate() {
  RegisterAttribute(u"topborder", DU_ATTR_INT, &topborder_);
  RegisterAttribute(u"leftborder", DU_ATTR_INT, &leftborder_);
  RegisterAttribute(u"rightborder", DU_ATTR_INT, &rightborder_);
  RegisterAttribute(u"bottomborder", DU_ATTR_INT, &bottomborder_);
  RegisterAttribute(u"resid", DU_ATTR_INT, &resid_);
  RegisterAttribute(u"font", DU_ATTR_STRING, font_);
  RegisterAttribute(u"textcolor", DU_ATTR_COLOR, &textcolor_);
  RegisterAttribute(u"multiline", DU_ATTR_BOOL, &multiline_);
  RegisterAttribute(u"password", DU_ATTR_BOOL, &password_);
  RegisterAttribute(u"wantreturn", DU_ATTR_BOOL, &wantreturn_);
  return 0;
}

int duEdit::OnInit() {
  RECT r{};
  GetRect(&r);
  HWND host = hwnd();
  border_.clear();
  // Children are held by handle, so a child removed later reads as null when the frame is painted
  // or hovered.
  for (duPlugin* c = GetFirstChild(); c != nullptr; c = c->GetNextSibling()) border_.push_back(c->GetHandle());
  const DWORD style = EditStyle(multiline_, password_, wantreturn_);
  auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongW(host, GWL_HINSTANCE));
  // Created at the plugin's rectangle in the host's client coordinates, with resid_ as the control
  // ID.
  HWND edit = CreateWindowExW(0, u"EDIT", u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, host,
                              reinterpret_cast<HMENU>(static_cast<LONG_PTR>(resid_)), instance, nullptr);
  // Failure returns 0 like success; the plugin then has no window, and the other paths check
  // IsWindow or Geometry first.
  if (edit == nullptr) return 0;
  SetWindowTextW(edit, duPlugin::text() != nullptr ? duPlugin::text() : u"");
  if (Attach(edit) == 0) {
    // Not hosted, it could be neither placed, shown nor removed with the
    // plugin.
    DestroyWindow(edit);
    return 0;
  }
  // SWP_FRAMECHANGED makes the window recalculate its frame without moving or resizing, so the
  // border widths are applied.
  SetWindowPos(edit, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  if (auto* f = static_cast<duFont*>(GetResObj(font_, DU_RES_FONT))) {
    // An lParam of 1 asks the edit to redraw with the new font.
    if (HFONT handle = f->hFont()) SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(handle), 1);
  }
  HookWindowMessages();
  return 0;
}

// The passed DC is ignored: the frame is repainted by the window itself, through WM_NCPAINT
// reaching PaintBorder in WindowProc.
int duEdit::DrawObject(HDC, const RECT*, void*) {
  HWND edit = GetAttach();
  if (IsWindow(edit)) SendMessageW(edit, WM_NCPAINT, 0, 0);
  return 0;
}

int duEdit::OnMessage(duPlugin* sender, HWND, int message, LPARAM a, LPARAM b, BOOL* cont) {
  HWND edit = GetAttach();
  // For the colour messages a is the edit's HDC and b the control's window, so only requests for
  // this plugin's own edit are answered.
  if (sender != this || edit == nullptr || reinterpret_cast<HWND>(b) != edit) return 0;
  if (static_cast<UINT>(message) != WM_CTLCOLOREDIT && static_cast<UINT>(message) != WM_CTLCOLORSTATIC) return 0;
  // Without a style group there is no skin picture to put behind the text:
  // the host (or the edit's own default) colours it, instead of a brush of
  // blank pixels that would paint the edit black.
  if (StyleGroupByName(style()) == nullptr) return 0;
  HBRUSH brush = BackgroundBrush(reinterpret_cast<HDC>(a));
  // The hook answers with an int: a handle that does not fit is not cut
  // short, the edit then paints its default background.
  const auto value = reinterpret_cast<std::intptr_t>(brush);
  if (value > INT_MAX || value < INT_MIN) return 0;
  // *cont is cleared only when a brush is actually returned.
  if (cont != nullptr) *cont = FALSE;
  return static_cast<int>(value);
}

// Example: window at screen (100,200)-(300,230) with client origin at (104,203) and a 192x24
// client give w = (0,0,200,30) and c = (4,3,196,27).
bool duEdit::Geometry(RECT* w, RECT* c) {
  HWND edit = GetAttach();
  RECT wr{}, cr{};
  if (!IsWindow(edit) || !GetWindowRect(edit, &wr) || !GetClientRect(edit, &cr)) return false;
  POINT origin{0, 0};
  ClientToScreen(edit, &origin);
  *w = RECT{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  *c = Moved(cr, origin.x - wr.left, origin.y - wr.top);
  return true;
}

bool duEdit::Interactive() {
  HWND edit = GetAttach();
  // Disabled or read-only edits give no hover or click handling to border plugins.
  return IsWindow(edit) && IsWindowEnabled(edit) && (GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) == 0;
}

// Draws every style whose state bits overlap the current state, over w from a zero origin; text
// styles are skipped for the frame or for password edits.
void duEdit::DrawStyles(HDC dc, void* bits, const RECT& w, bool withText) {
  duStyleGroup* group = StyleGroupByName(style());
  if (group == nullptr) return;
  const int s = state();
  POINT origin{0, 0};
  for (int i = 0; i < group->GetStyleCount(); ++i) {
    duStyleBase* st = group->GetStyleByIndex(i);
    if ((st->state() & s) == 0) continue;
    // A password edit never hands its text to the skin's text styles.
    if (st->GetType() == DU_STYLE_TEXT && (!withText || password_)) continue;
    st->Draw(dc, &origin, bits, &w, duPlugin::text());
  }
}

void duEdit::PaintBorder() {
  HWND edit = GetAttach();
  RECT w{}, c{};
  if (!Geometry(&w, &c)) return;
  HDC dc = GetWindowDC(edit);
  if (dc == nullptr) return;
  HRGN outer = CreateRectRgn(w.left, w.top, w.right, w.bottom);
  HRGN inner = CreateRectRgn(c.left, c.top, c.right, c.bottom);
  // XOR of window and client rect leaves only the frame ring, so painting the whole picture cannot
  // cover the typed text.
  CombineRgn(outer, outer, inner, RGN_XOR);
  SelectClipRgn(dc, outer);
  HDC memory = CreateCompatibleDC(dc);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection32(w.right, w.bottom, &bits);
  if (memory != nullptr && bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    DrawStyles(memory, bits, w, false);
    RECT mine{};
    GetRect(&mine);
    // Border plugins draw with this plugin's rect as origin, so their own rects land in window
    // coordinates.
    for (const duPluginHandle& h : border_) {
      duPlugin* p = h.Get();
      if (p != nullptr && p->visible() != 0) p->DrawObject(memory, &mine, bits);
    }
    BitBlt(dc, 0, 0, w.right, w.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
  }
  // Cleanup runs for whichever objects were created, even if another allocation failed.
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  SelectClipRgn(dc, nullptr);
  DeleteObject(inner);
  DeleteObject(outer);
  ReleaseDC(edit, dc);
}

HBRUSH duEdit::BackgroundBrush(HDC requestDc) {
  // Each request deletes the previous brush, so at most one exists and the returned one stays
  // valid only until the next request or destruction.
  if (background_ != nullptr) DeleteObject(background_);
  background_ = nullptr;
  RECT w{}, c{};
  if (!Geometry(&w, &c) || c.right <= c.left || c.bottom <= c.top) return nullptr;
  HDC memory = CreateCompatibleDC(requestDc);
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection32(w.right, w.bottom, &bits);
  HDC part = CreateCompatibleDC(requestDc);
  HBITMAP cut = CreateCompatibleBitmap(requestDc, c.right - c.left, c.bottom - c.top);
  if (memory != nullptr && picture != nullptr && part != nullptr && cut != nullptr) {
    HGDIOBJ old = SelectObject(memory, picture);
    DrawStyles(memory, bits, w, true);
    HGDIOBJ oldPart = SelectObject(part, cut);
    // Copies only the client part of the window-sized picture: with c = (4,3,196,27) that is
    // 192x24 pixels from (4,3).
    BitBlt(part, 0, 0, c.right - c.left, c.bottom - c.top, memory, c.left, c.top, SRCCOPY);
    SelectObject(part, oldPart);
    SelectObject(memory, old);
    // A pattern brush keeps its own copy of the bitmap, so cut can be deleted right after.
    background_ = CreatePatternBrush(cut);
  }
  if (cut != nullptr) DeleteObject(cut);
  if (part != nullptr) DeleteDC(part);
  if (picture != nullptr) DeleteObject(picture);
  if (memory != nullptr) DeleteDC(memory);
  // Transparent background and the skin's text colour are set even when no brush could be made.
  SetBkMode(requestDc, TRANSPARENT);
  SetTextColor(requestDc, textcolor_);
  return background_;
}

void duEdit::Hover(POINT client) {
  // Redraw and the border plugins' hooks may remove this plugin; the handle is checked after each
  // of them before members are touched again.
  const duPluginHandle self = GetHandle();
  if (state() != DU_STATE_OVER) {
    state(DU_STATE_OVER);
    Redraw(TRUE);
    if (self.Get() != this) return;
  }
  HWND edit = GetAttach();
  if (IsWindow(edit)) {
    // Tracking is re-armed on each move so that WM_MOUSELEAVE reaches Leave.
    TRACKMOUSEEVENT track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = edit;
    TrackMouseEvent(&track);
  }
  if (!Interactive()) return;
  RECT w{}, c{};
  if (!Geometry(&w, &c)) return;
  // With WM_NCHITTEST answering HTCLIENT, frame points arrive in client coordinates, possibly
  // negative; adding the client offset gives window coordinates, e.g. (-4,-3) becomes (0,0).
  POINT pt{client.x + c.left, client.y + c.top};
  RECT mine{};
  GetRect(&mine);
  // Border plugins are held by handle; their hooks may remove plugins.
  for (const duPluginHandle& h : std::vector<duPluginHandle>(border_)) {
    duPlugin* p = h.Get();
    if (p == nullptr) continue;
    RECT r{};
    p->GetRect(&r);
    r = Moved(r, -mine.left, -mine.top);
    // The pointer still over the current hot plugin is skipped here and kept by the check after
    // the loop.
    if (!PtInRect(&r, pt) || h == borderHot_) continue;
    if (duPlugin* old = borderHot_.Get()) old->OnMouseLeave(&pt);
    if (self.Get() != this) return;
    borderHot_ = h;
    if ((p = h.Get()) != nullptr) p->OnMouseIn(&pt);
    return;
  }
  // Reached when the pointer is over no other border plugin; the hot one is dropped only once the
  // pointer has left it.
  if (duPlugin* hot = borderHot_.Get()) {
    RECT r{};
    hot->GetRect(&r);
    r = Moved(r, -mine.left, -mine.top);
    if (!PtInRect(&r, pt)) {
      borderHot_ = {};
      hot->OnMouseLeave(nullptr);
    }
  }
}

void duEdit::BorderClick(UINT message, POINT client) {
  if (!Interactive()) return;
  RECT w{}, c{};
  if (!Geometry(&w, &c)) return;
  POINT pt{client.x + c.left, client.y + c.top};
  // Only clicks in the frame ring reach the hot border plugin; clicks in the text area are
  // ignored.
  if (!PtInRect(&w, pt) || PtInRect(&c, pt)) return;
  duPlugin* hot = borderHot_.Get();
  if (hot == nullptr) return;
  if (message == WM_LBUTTONDOWN)
    hot->OnMouseLDown(&pt);
  else
    hot->OnMouseLUp(&pt);
}

void duEdit::Leave() {
  HWND edit = GetAttach();
  RECT wr{};
  POINT cursor{};
  if (!IsWindow(edit) || !GetWindowRect(edit, &wr) || !GetCursorPos(&cursor)) return;
  // A leave reported while the cursor is still over the window is ignored.
  if (PtInRect(&wr, cursor)) return;
  const duPluginHandle self = GetHandle();
  state(DU_STATE_NORMAL);
  Redraw(TRUE);
  if (self.Get() != this) return;
  if (Interactive()) {
    if (duPlugin* hot = borderHot_.Get()) {
      borderHot_ = {};
      hot->OnMouseLeave(nullptr);
    }
  }
}

LRESULT duEdit::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      // Erasing is skipped; the background comes from the pattern brush.
      return 1;
    case WM_NCHITTEST:
      // The whole window, frame included, reports as client so the frame receives ordinary mouse
      // messages.
      return HTCLIENT;
    case WM_SETCURSOR: {
      RECT wr{}, cr{};
      POINT cursor{};
      if (GetWindowRect(window, &wr) && GetClientRect(window, &cr) && GetCursorPos(&cursor) && PtInRect(&wr, cursor)) {
        POINT client = cursor;
        ScreenToClient(window, &client);
        ::SetCursor(LoadCursorW(nullptr, PtInRect(&cr, client) ? IDC_IBEAM : IDC_ARROW));
      }
      return 0;
    }
    case WM_NCCALCSIZE: {
      // With wParam 0 the rect is the window rect and becomes the client rect: (0,0,200,30) with
      // borders 4,3,4,3 gives (4,3,196,27).
      if (wParam == 0) {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (r != nullptr) {
          r->left += leftborder_;
          r->top += topborder_;
          r->right -= rightborder_;
          r->bottom -= bottomborder_;
        }
        return 0;
      }
      // The base handler runs first, then the client rect is replaced with the new window position
      // minus the borders.
      duHwndObj::WindowProc(window, message, wParam, lParam);
      auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
      if (params != nullptr && params->lppos != nullptr) {
        const WINDOWPOS& p = *params->lppos;
        params->rgrc[0] =
            RECT{p.x + leftborder_, p.y + topborder_, p.x + p.cx - rightborder_, p.y + p.cy - bottomborder_};
      }
      return 0;
    }
    case WM_NCPAINT:
      PaintBorder();
      return 0;
    case WM_MOUSEMOVE: {
      const duPluginHandle self = GetHandle();
      Hover(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      // If the plugin was removed during the call, the default procedure is used instead of the
      // base handler, which would act on this object.
      if (self.Get() != this) return DefWindowProcW(window, message, wParam, lParam);
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      const duPluginHandle self = GetHandle();
      BorderClick(message, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      if (self.Get() != this) return DefWindowProcW(window, message, wParam, lParam);
      break;
    }
    case WM_MOUSELEAVE:
      // Leave decides whether the pointer really left, so the message is not passed on.
      Leave();
      return 0;
    default:
      break;
  }
  return duHwndObj::WindowProc(window, message, wParam, lParam);
}
