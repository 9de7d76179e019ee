#pragma once
// The text behind a rich edit: UTF-16 units with a paragraph break as one
// "\r", a character format per unit (an index into a small table of distinct
// formats), pictures at U+FFFC, and one PangoLayout per paragraph, built
// only when a paragraph is new or changed. Owned by one thread; no windows.
#include <pango/pango.h>

#include <cairo.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CharFormat.h"
#include "platform/msg/WinTypes.h"

namespace platform::rich {

inline constexpr char16_t kObjectChar = 0xFFFC;
inline constexpr char16_t kBreak = u'\r';

// A picture's own copy of its pixels.
struct Picture {
  Picture(cairo_surface_t* s, uint64_t v);
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  cairo_surface_t* surface = nullptr;
  int width = 0;
  int height = 0;
  uint64_t value = 0;
};

// The Pango context rich text is laid out in (it draws the pictures).
PangoContext* RichPangoContext();

// Line breaks as the document keeps them: "\r\n", "\n" and "\r" become one
// "\r"; a U+FFFC typed or pasted (no picture behind it) becomes a space.
std::u16string NormaliseBreaks(std::u16string_view text);

// All attributes valid (the mask the callers fill).
inline constexpr uint32_t kFullMask =
    CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE;
CHARFORMATW DefaultCharFormat();
// `base` with the attributes `change` has in its mask replaced.
CHARFORMATW MergeFormat(const CHARFORMATW& base, const CHARFORMATW& change);

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const std::u16string& Text() const { return text_; }
  std::size_t Length() const { return text_.size(); }

  // Replaces [from, to) by `text` (already normalised) in format `format`
  // (an index from Intern); returns the position after the new text.
  // Positions are clamped and never split a surrogate pair.
  std::size_t Replace(std::size_t from, std::size_t to, std::u16string_view text, int format);
  // The picture in place of [from, to); the position after it.
  std::size_t InsertPicture(std::size_t from, std::size_t to, std::shared_ptr<Picture> picture, int format);

  // A stretch of the document as it was: text, formats and pictures, so an
  // undone edit brings back what it replaced exactly.
  struct Snippet {
    std::u16string text;
    std::vector<uint16_t> formats;
    std::vector<std::pair<std::size_t, std::shared_ptr<Picture>>> pictures;  // offset in the stretch
  };
  Snippet Extract(std::size_t from, std::size_t to) const;
  // Puts `snippet` in place of [from, to); the position after it.
  std::size_t Restore(std::size_t from, std::size_t to, const Snippet& snippet);

  // Word moves, by the text's own word starts within a paragraph; a
  // paragraph break is a stop of its own.
  std::size_t NextWordStop(std::size_t position);
  std::size_t PrevWordStop(std::size_t position);

  // Formats.
  int Intern(const CHARFORMATW& format);
  const CHARFORMATW& FormatOf(int index) const { return formats_[static_cast<std::size_t>(index)]; }
  int FormatIndexAt(std::size_t i) const { return fmt_[i]; }
  // Merges `change` into every unit of [from, to).
  void ApplyFormat(std::size_t from, std::size_t to, const CHARFORMATW& change);
  // Units in format `from` take format `to` (the default format changed).
  void RemapFormat(int from, int to);
  // The format of [from, to): mask bits cleared where the units differ. An
  // empty range gives the format of the unit before it (the typing format).
  CHARFORMATW RangeFormat(std::size_t from, std::size_t to, int fallback) const;

  // Pictures in position order.
  std::size_t PictureCount() const;
  // The i-th picture and its position; null when there is none.
  std::shared_ptr<Picture> PictureAt(std::size_t i, std::size_t* position) const;
  std::shared_ptr<Picture> PictureOfUnit(std::size_t position) const;

  // Positions.
  std::size_t Snap(std::size_t i) const;  // not inside a surrogate pair
  std::size_t Next(std::size_t i) const;
  std::size_t Prev(std::size_t i) const;

  // Paragraphs and their layouts.
  struct Paragraph {
    std::size_t start = 0;
    std::size_t length = 0;         // without the break
    PangoLayout* layout = nullptr;  // null until needed
    std::vector<int> byteOf;        // unit -> layout byte, one past the end included
    int height = 0;
    uint64_t serial = 0;  // new for every layout built
  };
  void SetWidth(int pixels);  // wrapping width; all layouts become stale
  int Width() const { return width_; }
  std::size_t ParagraphCount() const { return paras_.size(); }
  std::size_t ParagraphOf(std::size_t position) const;
  // The paragraph laid out (built if stale).
  const Paragraph& Laid(std::size_t p);
  int TopOf(std::size_t p);  // y of the paragraph in document pixels
  int TotalHeight();
  std::size_t ParagraphAtY(int y);
  std::size_t LineCount();
  // How many layouts were built since the count was last taken (tests and
  // the benchmark see that an append lays out one paragraph).
  std::size_t TakeLayoutCount();

 private:
  void Build(Paragraph& p);
  void Reflow(std::size_t from, std::size_t oldTo, std::size_t newTo);
  void DropLayout(std::size_t p);
  // Paragraph `p` changed height, or paragraphs from it on are new: the
  // sums after it are stale (its own top still holds).
  void StaleFrom(std::size_t p) { topsValidTo_ = std::min(topsValidTo_, p); }

  std::u16string text_;
  std::vector<uint16_t> fmt_;
  // Pictures by position, in position order: few next to the characters,
  // so an edit moves the ones after it rather than a slot per character.
  struct Placed {
    std::size_t position;
    std::shared_ptr<Picture> picture;
  };
  std::vector<Placed> pictures_;
  std::vector<Placed>::const_iterator FirstPictureFrom(std::size_t position) const;
  std::vector<CHARFORMATW> formats_;
  std::vector<Paragraph> paras_;
  // Running sums of paragraph heights: tops_[i] is the y of paragraph i,
  // right for every i <= topsValidTo_. An edit makes only the sums after it
  // stale, so an append to a long view adds up one paragraph, not all.
  std::vector<int> tops_{0};
  std::size_t topsValidTo_ = 0;
  int width_ = 100;
  // Empty paragraphs look alike: one layout per format and width serves
  // them all (a talk view ends in one after every line it gets).
  struct EmptyLayout {
    PangoLayout* layout = nullptr;
    int height = 0;
    uint64_t serial = 0;
  };
  std::vector<EmptyLayout> empties_;  // by format index
  void DropEmpties();
  std::size_t layoutCount_ = 0;
  uint64_t serial_ = 0;
};

}  // namespace platform::rich
