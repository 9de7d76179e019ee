/*
 * The in-place cell editors share one lifecycle. Start forgets any earlier window and records the
 * cell, and Attach subclasses the new child and gives it the message font. From then on, Proc
 * sends every message through Dispatch, which handles the shared keys and teardown before the
 * editor's own Handle. Tab, Enter and Escape become a focus move back to the list. The editor sees
 * that loss of focus, and Ending lets at most one Report through per edit. Report sends
 * LISTN_ENDEDIT to the list, then checks whether the editor and its window survived that call.
 */
#include "listctrl/ListEditor.h"

#include "listctrl/InputFilter.h"
#include "platform/widgets/Edit.h"
#include "platform/gfx/Gdi.h"
#include "platform/gui/SysMetrics.h"

namespace listctrl {
namespace {
// The window property that leads from an editor's window back to its CListEditorBase object;
// Subclass sets it and Unhook removes it.
constexpr char16_t kSelfProp[] = u"ListEditorSelf";
}

// The shared part -------------------------------------------------------------

CListEditorBase::~CListEditorBase() { Close(); }

// The shared flag is cleared before the window goes, and Destroy's ended_ keeps that teardown from
// reporting an end.
void CListEditorBase::Close() {
  *alive_ = false;
  Destroy();
}

void CListEditorBase::Destroy() {
  // Only a live window is destroyed, but hwnd_ and the font are cleared either way, so Destroy may
  // run again (from the destructor and from the list's WM_DESTROY) without harm.
  if (hwnd_ && IsWindow(hwnd_)) {
    ended_ = true;  // being torn down: nothing more to report
    DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
  if (font_) DeleteObject(font_);
  font_ = nullptr;
}

void CListEditorBase::Start(HWND list, int row, int columnPos, int flags) {
  // An editor still open on an earlier cell goes first, without a report, before the new cell
  // replaces row_, column_ and flags_; exitKey_, ended_ and skipChar_ are reset so the new edit
  // can end once.
  Destroy();
  list_ = list;
  row_ = row;
  column_ = columnPos;
  flags_ = flags;
  exitKey_ = 0;
  ended_ = skipChar_ = false;
}

void CListEditorBase::Attach(HWND hwnd) {
  hwnd_ = hwnd;
  // base_ keeps the window class's own procedure; CallBase and WM_NCDESTROY hand messages on to
  // it.
  base_ = Subclass(hwnd, &CListEditorBase::Proc);
  LOGFONTW lf = platform::MessageLogFont();
  // The font belongs to this editor and is freed in Destroy; WM_SETFONT with FALSE skips a redraw,
  // as the window is shown later.
  font_ = CreateFontIndirectW(&lf);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

WNDPROC CListEditorBase::Subclass(HWND hwnd, WNDPROC proc) {
  // The property is set before the procedure is swapped, so the first message the new procedure
  // gets can already find the editor.
  SetPropW(hwnd, kSelfProp, reinterpret_cast<HANDLE>(this));
  return reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

CListEditorBase* CListEditorBase::EditorOf(HWND hwnd) {
  return reinterpret_cast<CListEditorBase*>(GetPropW(hwnd, kSelfProp));
}

void CListEditorBase::Unhook(HWND hwnd) { RemovePropW(hwnd, kSelfProp); }

std::u16string CListEditorBase::TextOf(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  // One extra character for the terminator that GetWindowTextW writes; the resize drops it, so an
  // empty window gives an empty string.
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

LRESULT CListEditorBase::Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  CListEditorBase* self = EditorOf(hwnd);
  // Messages for a window without the property, or for one that is no longer the editor's main
  // window, go to DefWindowProcW.
  if (!self || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, m, w, l);
  return self->Dispatch(m, w, l);
}

LRESULT CListEditorBase::Dispatch(UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_GETDLGCODE:
      // Asking for all keys keeps dialog navigation from taking Tab, Enter and Escape, so they
      // arrive here as WM_CHAR.
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      KeyDown(w);
      break;
    case WM_CHAR:
      // An exit character is swallowed here; every other character goes on to the editor's Handle.
      if (ExitChar(static_cast<char16_t>(w))) return 0;
      break;
    case WM_NCDESTROY: {
      // The property is removed and hwnd_ cleared before the last message goes to the class
      // procedure, so nothing later reaches Dispatch or a report; base_ and the handle are copied
      // first because hwnd_ is cleared.
      Unhook(hwnd_);
      WNDPROC base = base_;
      HWND h = hwnd_;
      hwnd_ = nullptr;
      return CallWindowProcW(base, h, m, w, l);
    }
    default:
      break;
  }
  return Handle(m, w, l);
}

bool CListEditorBase::ExitChar(char16_t ch) {
  // Only Tab, carriage return and Escape (0x1B) end an edit.
  if (ch != u'\t' && ch != u'\r' && ch != 0x1B) return false;
  if (skipChar_) {
    // The key closed the open drop-down; it does not end the edit as well.
    skipChar_ = false;
    return true;
  }
  // The key travels in LISTN_ENDEDIT: the list drops the text on VK_ESCAPE and posts VK_TAB to
  // itself to move on.
  exitKey_ = ch == u'\t' ? VK_TAB : ch == u'\r' ? VK_RETURN : VK_ESCAPE;
  SetFocus(list_);  // the loss of focus ends the edit
  return true;
}

bool CListEditorBase::Ending() {
  // False when the edit already ended or no window is open; the first true sets ended_, so the
  // focus loss and a later Destroy cannot report twice.
  if (ended_ || !hwnd_) return false;
  ended_ = true;
  return true;
}

void CListEditorBase::Report(const std::u16string& text, const ListDateTime* value) {
  ListNotify n;
  // The list tells an editor's report apart from other notifications by comparing hwndFrom with
  // its three editors' windows.
  n.hdr.hwndFrom = hwnd_;
  n.hdr.idFrom = 0;
  n.hdr.code = static_cast<UINT>(LISTN_ENDEDIT);
  n.row = row_;
  n.column = column_;  // a position; the list turns it into the cell's index
  n.exitKey = exitKey_;
  // The pointer is into `text`, which lives only as long as this call, so it is valid only while
  // SendMessageW runs.
  n.text = text.c_str();
  n.dateTime = value;
  // The list (or its parent) may close everything while handling this.
  const std::weak_ptr<bool> alive = alive_;
  HWND self = hwnd_;
  SendMessageW(list_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n.hdr));
  // The editor is hidden only if this object still exists, still owns the same window and that
  // window is alive.
  if (!alive.expired() && hwnd_ == self && IsWindow(self)) ShowWindow(self, SW_HIDE);
}

// The text editor -------------------------------------------------------------

bool CListEdit::BeginEdit(HWND list, int row, int columnPos, const RECT& cell, int flags, const std::u16string& text) {
  // Start destroys any earlier editor first, so a failed open leaves no window behind.
  Start(list, row, columnPos, flags);
  DWORD style = WS_CHILD | ES_AUTOHSCROLL;
  // Number and float cells are right-aligned; upper-case cells convert typed letters.
  if (flags & (ITEM_FLAGS_NUMBER | ITEM_FLAGS_FLOAT)) style |= ES_RIGHT;
  if (flags & ITEM_FLAGS_UPPERCASE) style |= ES_UPPERCASE;
  // The edit is inset into the cell: 2 px left, 3 top, 3 right, 2 bottom; a cell 0,0,100,20 gives
  // an edit at 2,3 sized 95×15.
  HWND hwnd = CreateWindowExW(0, platform::kEditClassName, u"", style, cell.left + 2, cell.top + 3,
                              (cell.right - 3) - (cell.left + 2), (cell.bottom - 2) - (cell.top + 3), list, nullptr,
                              nullptr, nullptr);
  if (!hwnd) return false;
  Attach(hwnd);
  // A 5 px margin on each side inside the edit.
  SendMessageW(hwnd_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(5, 5));
  SetWindowTextW(hwnd_, text.c_str());
  ShowWindow(hwnd_, SW_SHOW);
  // All text starts selected so typing replaces it, and EM_SCROLLCARET brings the caret into view.
  SendMessageW(hwnd_, EM_SETSEL, 0, -1);
  SendMessageW(hwnd_, EM_SCROLLCARET, 0, 0);
  SetFocus(hwnd_);
  return true;
}

LRESULT CListEdit::Handle(UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_CHAR: {
      const auto ch = static_cast<char16_t>(w);
      // Every character is checked by FilterNumberKey against the current text and selection: a
      // refused key is dropped, a rewritten result replaces the whole text and selection, and an
      // accepted one goes to the edit as usual.
      const std::u16string text = TextOf(hwnd_);
      DWORD start = 0, end = 0;
      // EM_GETSEL fills start and end as character positions of the selection.
      CallBase(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      const FilterResult r = FilterNumberKey(flags_, text, static_cast<int>(start), static_cast<int>(end), ch);
      if (!r.accepted) return 0;
      if (r.rewritten) {
        SetWindowTextW(hwnd_, r.text.c_str());
        CallBase(EM_SETSEL, static_cast<WPARAM>(r.selStart), r.selEnd);
        return 0;
      }
      break;
    }
    case WM_KILLFOCUS: {
      // The edit handles its own focus loss first, then End reports; ended_ keeps any later focus
      // loss from reporting again.
      const LRESULT result = CallBase(m, w, l);
      End();
      return result;
    }
    default:
      break;
  }
  return CallBase(m, w, l);
}

void CListEdit::End() {
  // The whole current text is reported; Report hides the window, which stays until the next Start
  // or Destroy.
  if (Ending()) Report(TextOf(hwnd_));
}

}  // namespace listctrl
