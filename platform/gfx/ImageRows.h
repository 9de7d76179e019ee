#pragma once
// Where the decoders put a picture's rows, top-down: into a whole frame, or
// summed a row at a time into a smaller picture, so that a picture far
// larger than a frame may be (a scan, a poster) costs the size it is
// decoded to and never its own. Private to the codecs.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"

namespace platform {

class RowSink {
 public:
  virtual ~RowSink() = default;
  // The picture's size, once its header is read; false (with `error`)
  // refuses it before any of its pixels are read.
  virtual bool Begin(int width, int height, std::string* error) = 0;
  // The buffer of row `y` (width words), which the decoder fills and then
  // hands back with Done. Rows come in order, each once.
  virtual std::uint32_t* Row(int y) = 0;
  virtual void Done(int y) = 0;
};

// The whole picture as one frame, within the decoders' limits.
class FrameSink final : public RowSink {
 public:
  explicit FrameSink(ImageFrame* frame, std::uint32_t fill = 0xFF000000u) : frame_(frame), fill_(fill) {}
  bool Begin(int width, int height, std::string* error) override;
  std::uint32_t* Row(int y) override { return frame_->Row(y); }
  void Done(int) override {}

 private:
  ImageFrame* frame_;
  std::uint32_t fill_;
};

// The picture made `frame`'s size as it is read: every pixel the mean of
// the source pixels it covers, colours weighted by their opacity (a box
// filter, exact for any ratio). The frame is sized before Begin; it is at
// most the source's size a side.
class ReducingSink final : public RowSink {
 public:
  explicit ReducingSink(ImageFrame* frame) : frame_(frame) {}
  bool Begin(int width, int height, std::string* error) override;
  std::uint32_t* Row(int) override { return row_.data(); }
  void Done(int y) override;
  // Writes the last target row (the source has no more).
  void Finish();

 private:
  void Flush();

  ImageFrame* frame_;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int targetRow_ = -1;       // the target row being summed
  std::vector<int> column_;  // target column of every source column
  std::vector<std::uint32_t> row_;
  std::vector<std::uint64_t> sums_;  // a target column's a*b, a*g, a*r, a
  std::vector<std::uint32_t> counts_;
};

// Largest source a reducing decoder reads: a side within what the formats
// hold, and time bounded (a picture of a gigapixel takes seconds).
inline constexpr long kMaxReducedSide = 1L << 20;
inline constexpr long kMaxReducedPixels = 1L << 30;

// What a row reader returns for a picture whose rows it cannot give in
// order (an interlaced PNG).
inline constexpr int kRowsOutOfOrder = -2;

// Rows of the codecs that read a row at a time (each in its own file).
// `truncated` (JPEG) is set when the data ended before the last row, whose
// rest then is grey as libjpeg fills it.
int ReadJpegRows(const std::uint8_t* data, size_t size, int eighths, RowSink* sink, std::string* error,
                 bool* truncated);
int ReadPngRows(const std::uint8_t* data, size_t size, RowSink* sink, std::string* error);
int ReadBmpRows(const std::uint8_t* data, size_t size, RowSink* sink, std::string* error);
// The first frame of a GIF on its screen; the later frames are read, to
// know the file whole, and not kept.
int ReadGifRows(const std::uint8_t* data, size_t size, RowSink* sink, std::string* error);

}  // namespace platform
