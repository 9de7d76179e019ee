/*
 * Draws the combo box from its style group plus its text in its own font and colour, and turns a
 * press into either an in-place edit or a ComboList request. The edit is a real EDIT child of the
 * host window, subclassed through EditProc, which finds the combo box in the window's user data.
 * Losing the focus closes the edit, and its text becomes the control's text. OpenEditor and
 * CloseEditor set and clear edit_ and previous_ together, and EditProc serves a window only while
 * they match it.
 */
#include "uiengine/controls/duComboBox.h"

#include <string>

#include "platform/widgets/Edit.h"
#include "platform/gui/Window.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duExports.h"
#include "uiengine/duFont.h"

namespace {
// Longest text read back from the editor; CloseEditor's buffer holds one more character so the
// text stays terminated.
constexpr int kEditTextLimit = 255;
constexpr DWORD kEditStyle = 0x50000080;  // child, visible, automatic horizontal scrolling
}  // namespace

int duComboBox::OnCreate() {
  RegisterAttribute(u"editable", DU_ATTR_BOOL, &editable_);
  RegisterAttribute(u"resid", DU_ATTR_INT, &resid_);
  RegisterAttribute(u"leftborder", DU_ATTR_INT, &leftborder_);
  RegisterAttribute(u"topborder", DU_ATTR_INT, &topborder_);
  RegisterAttribute(u"rightborder", DU_ATTR_INT, &rightborder_);
  RegisterAttribute(u"bottomborder", DU_ATTR_INT, &bottomborder_);
  RegisterAttribute(u"font", DU_ATTR_STRING, font_);
  RegisterAttribute(u"textcolor", DU_ATTR_COLOR, &textcolor_);
  RegisterEvent(DU_EVENT_COMBOLIST, u"ComboList", DU_VT_EMPTY, DU_VT_EMPTY);
  return 0;
}

int duComboBox::OnInit() {
  HookWindowMessages();
  return 0;
}

// Closing here also clears the window's user data and restores its procedure, so no later message
// reaches this object through EditProc.
duComboBox::~duComboBox() {
  if (edit_ != nullptr) CloseEditor();
}

duComboBox* duComboBox::editable(BOOL v) {
  editable_ = v;
  return this;
}
duComboBox* duComboBox::leftborder(int v) {
  leftborder_ = v;
  return this;
}
duComboBox* duComboBox::topborder(int v) {
  topborder_ = v;
  return this;
}
duComboBox* duComboBox::rightborder(int v) {
  rightborder_ = v;
  return this;
}
duComboBox* duComboBox::bottomborder(int v) {
  bottomborder_ = v;
  return this;
}
duComboBox* duComboBox::resid(int v) {
  resid_ = v;
  return this;
}
duComboBox* duComboBox::font(const char16_t* name) {
  CopyName(font_, name);
  return this;
}
duComboBox* duComboBox::textcolor(COLORREF v) {
  textcolor_ = v;
  return this;
}

// The control's rectangle less its four borders, in the coordinates GetRect gives: r
// {10,10,110,34} with borders 2,2,20,2 gives {12,12,90,32}.
RECT duComboBox::TextArea() {
  RECT r{};
  GetRect(&r);
  return RECT{r.left + leftborder_, r.top + topborder_, r.right - rightborder_, r.bottom - bottomborder_};
}

int duComboBox::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  RECT r{};
  GetRect(&r);
  OffsetRect(&r, -origin->left, -origin->top);
  POINT o{origin->left, origin->top};
  if (StyleGroupByName(style()) != nullptr) duDrawByStyle(style(), hdc, &o, dibBits, &r, state(), nullptr);
  auto* f = static_cast<duFont*>(GetResObj(font_, DU_RES_FONT));
  const char16_t* t = text();
  if (f == nullptr || f->hFont() == nullptr || t == nullptr || *t == 0) return 1;
  RECT area{r.left + leftborder_ + 4, r.top + topborder_, r.right - rightborder_ - 4, r.bottom - bottomborder_};
  HGDIOBJ old = SelectObject(hdc, f->hFont());
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, textcolor_);
  // a name longer than the box (a device's, a folder's) ends in "..." at its edge
  DrawTextW(hdc, t, -1, &area, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  SelectObject(hdc, old);
  return 1;
}

int duComboBox::OnMessage(duPlugin* sender, HWND, int message, LPARAM a, LPARAM b, BOOL* cont) {
  // Handles only the colour requests the open editor sends its parent: the edit's text gets
  // textcolor_ and cont is cleared. Every other message, and any message while no editor is open,
  // is left alone.
  if (sender != this || edit_ == nullptr || reinterpret_cast<HWND>(b) != edit_) return 0;
  if (static_cast<UINT>(message) != WM_CTLCOLOREDIT && static_cast<UINT>(message) != WM_CTLCOLORSTATIC) return 0;
  SetTextColor(reinterpret_cast<HDC>(a), textcolor_);
  if (cont != nullptr) *cont = FALSE;
  return 0;
}

int duComboBox::OnMouseIn(POINT*) {
  state(DU_STATE_OVER);
  Redraw(TRUE);
  return 0;
}

int duComboBox::OnMouseLeave(POINT*) {
  state(DU_STATE_NORMAL);
  Redraw(TRUE);
  return 0;
}

int duComboBox::OnMouseLDown(POINT* pt) {
  if (pt == nullptr) return 0;
  const RECT area = TextArea();
  state(DU_STATE_PRESS);
  Redraw(TRUE);
  RECT r{};
  GetRect(&r);
  // An editable box splits its area. A press on the text area opens the editor, and a press on the
  // right border strip (full height, rightborder_ wide) asks for the list. A press anywhere else
  // does nothing. With r.right 110 and rightborder_ 20, x 90 to 109 is the strip, because PtInRect
  // leaves out the text area's right edge.
  if (editable_) {
    if (PtInRect(&area, *pt)) {
      if (edit_ == nullptr) OpenEditor(area);
      return 0;
    }
    RECT strip{r.right - rightborder_, r.top, r.right, r.bottom};
    if (PtInRect(&strip, *pt)) FireEvent(this, DU_EVENT_COMBOLIST, 0, 0);
    return 0;
  }
  if (PtInRect(&r, *pt)) FireEvent(this, DU_EVENT_COMBOLIST, 0, 0);
  return 0;
}

int duComboBox::OnKeyDown(int virtualKey, int, int) {
  const auto vk = static_cast<UINT>(virtualKey);
  if (disable() == 0 && edit_ == nullptr && (vk == VK_SPACE || vk == VK_F1 + 3 || vk == VK_DOWN))
    FireEvent(this, DU_EVENT_COMBOLIST, 0, 0);
  return 0;
}

void duComboBox::OpenEditor(const RECT& area) {
  HWND host = hwnd();
  auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongW(host, GWL_HINSTANCE));
  HWND edit =
      CreateWindowExW(0, u"EDIT", u"", kEditStyle, area.left, area.top, area.right - area.left, area.bottom - area.top,
                      host, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(resid_)), instance, nullptr);
  if (edit == nullptr) return;
  // The combo box goes into the user data before the procedure is swapped, so EditProc can find it
  // from its first call. edit_ is set last; until then EditProc hands messages to the default
  // procedure.
  SetWindowLongPtrW(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  previous_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditProc)));
  edit_ = edit;
  auto* f = static_cast<duFont*>(GetResObj(font_, DU_RES_FONT));
  HFONT handle = f != nullptr ? f->hFont() : nullptr;
  // Without a font resource of its own, the editor takes the host window's font.
  if (handle == nullptr) handle = reinterpret_cast<HFONT>(SendMessageW(host, WM_GETFONT, 0, 0));
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(handle), 0);
  SetWindowTextW(edit, text() != nullptr ? text() : u"");
  RECT format{};
  SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const int h = format.bottom - format.top;
  const int areaHeight = area.bottom - area.top;
  // Centres the edit's format rectangle vertically in the area: top becomes (areaHeight - h) / 2,
  // so a 24-high area and a format 16 high at 0 give top 4 and bottom 20. Its left offset and
  // width are kept, and the window is then moved to exactly that rectangle.
  format.top = (format.top + areaHeight - format.bottom) / 2;
  format.bottom = format.top + h;
  OffsetRect(&format, area.left, area.top);
  SetWindowPos(edit, nullptr, format.left, format.top, format.right - format.left, format.bottom - format.top,
               SWP_SHOWWINDOW | SWP_NOZORDER);
  SendMessageW(edit, EM_SETSEL, 0, static_cast<LPARAM>(-1));
  SetFocus(edit);
}

std::u16string duComboBox::CloseEditor() {
  HWND edit = edit_;
  if (edit == nullptr || !IsWindow(edit)) {
    edit_ = nullptr;
    return {};
  }
  // Read through the subclass while it still serves the window.
  char16_t buffer[kEditTextLimit + 1] = {};
  GetWindowTextW(edit, buffer, kEditTextLimit + 1);
  // edit_ is cleared before the window is handed back and destroyed, so EditProc no longer serves
  // this window even if a message reaches it before its procedure is restored.
  edit_ = nullptr;
  SetWindowLongPtrW(edit, GWLP_USERDATA, 0);
  if (previous_ != nullptr) SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
  previous_ = nullptr;
  DestroyWindow(edit);
  return buffer;
}

LRESULT duComboBox::EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<duComboBox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Only the combo box's current editor is served; anything else (a window
  // already handed back, or a stale handle) goes to the default procedure.
  if (self == nullptr || self->edit_ != hwnd || self->previous_ == nullptr)
    return DefWindowProcW(hwnd, message, wParam, lParam);
  WNDPROC previous = self->previous_;
  if (message != WM_KILLFOCUS) return CallWindowProcW(previous, hwnd, message, wParam, lParam);
  // Let the edit finish losing the focus before it goes.
  const LRESULT result = CallWindowProcW(previous, hwnd, message, wParam, lParam);
  const duPluginHandle life = self->GetHandle();
  const std::u16string typed = self->CloseEditor();
  if (life.Get() != self) return result;
  self->text(typed.c_str());
  self->Redraw(TRUE);
  return result;
}
