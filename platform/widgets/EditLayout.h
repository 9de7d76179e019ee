#pragma once
// The text model and layout behind the "EDIT" window class: the UTF-16 text,
// the selection, and a PangoLayout of what is shown, with the positions where
// a character (grapheme) or a word begins. Owned by the edit window's thread.
#include <pango/pango.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/GdiObjects.h"
#include "platform/widgets/Edit.h"

namespace platform::edit {

constexpr std::size_t kDefaultLimit = 32767;

enum class Run { None, Typing, Deleting };

struct EditState {
  HWND hwnd = nullptr;
  bool alive = true;
  std::u16string text;
  std::size_t anchor = 0;
  std::size_t caret = 0;
  HFONT font = nullptr;
  int leftMargin = 1;
  int rightMargin = 1;
  bool rectSet = false;
  RECT format;
  std::size_t limit = kDefaultLimit;
  char16_t passwordChar = 0;
  bool modified = false;
  bool canUndo = false;
  std::u16string undoText;
  std::size_t undoAnchor = 0, undoCaret = 0;
  Run run = Run::None;
  int xOffset = 0;
  int yOffset = 0;
  int desiredX = -1;  // kept while moving up and down
  bool focused = false;
  bool dragging = false;
  char16_t pendingHigh = 0;  // the first half of a surrogate pair typed

  // The view scrolls to the caret when it next paints or is asked where
  // things are: a burst of keys scrolls (and moves the caret) once.
  bool follow = false;
  bool posted = false;  // a settle message is on its way

  // Break attributes and the layout of what is shown, built when first
  // needed after a change of text, style, font or size (Stale): typing lays
  // the text out when it paints, not once per key. They are a cache of the
  // text, so reading positions of a const state may fill them.
  mutable bool indexesStale = true;
  mutable bool layoutStale = true;
  mutable PangoLayout* layout = nullptr;
  mutable std::string display;
  mutable std::vector<int> byteOf;           // UTF-16 index -> display byte
  mutable std::vector<int> u16Of;            // display byte -> UTF-16 index (-1 inside a character)
  mutable std::vector<std::size_t> cpStart;  // UTF-16 index of each code point, then the length
  mutable std::vector<PangoLogAttr> attrs;   // break attributes of the real text, per code point
  mutable int lineHeight = 16;
  bool builtMasked = false;  // what is shown is masks

  ~EditState() {
    if (layout) g_object_unref(layout);
  }
};

// Styles and selection.
DWORD Style(const EditState& e);
bool Multi(const EditState& e);
bool ReadOnly(const EditState& e);
bool Masked(const EditState& e);
char16_t MaskChar(const EditState& e);
std::size_t SelStart(const EditState& e);
std::size_t SelEnd(const EditState& e);
std::shared_ptr<FontObject> FontOf(const EditState& e);
RECT Client(const EditState& e);
// Where the text goes, in client coordinates (EM_GETRECT).
RECT FormatRect(const EditState& e);

// Positions (UTF-16 indexes) on character and word boundaries.
std::size_t CodePointAt(const EditState& e, std::size_t i);
bool IsCursorPos(const EditState& e, std::size_t i);
std::size_t NextCursor(const EditState& e, std::size_t i);
std::size_t PrevCursor(const EditState& e, std::size_t i);
std::size_t Snap(const EditState& e, std::size_t i);
std::size_t NextWord(const EditState& e, std::size_t i);
std::size_t PrevWord(const EditState& e, std::size_t i);
std::pair<std::size_t, std::size_t> WordAround(const EditState& e, std::size_t i);
// `s` cut to at most `n` units without splitting a character.
std::u16string CutTo(std::u16string s, std::size_t n);

// The text, style, font or size changed: indexes and layout are built again
// when next read.
void Stale(EditState& e);
// The layout, built if stale; every reader below builds what it needs.
PangoLayout* Laid(const EditState& e);
int LineHeight(const EditState& e);
// How many layouts this thread built since the count was last taken (tests
// see that a burst of keys lays the text out once).
std::size_t TakeLayoutCount();
int TextWidth(const EditState& e);
int LineCount(const EditState& e);
POINT LayoutOrigin(const EditState& e);
int ByteOf(const EditState& e, std::size_t i);
std::size_t IndexOfByte(const EditState& e, int byte);
PangoRectangle CursorRect(const EditState& e, std::size_t i);
std::size_t IndexAt(const EditState& e, POINT client);
int LineOf(const EditState& e, std::size_t i);
std::pair<std::size_t, std::size_t> LineRange(const EditState& e, int line);

}  // namespace platform::edit
