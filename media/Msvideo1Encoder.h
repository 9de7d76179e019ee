#pragma once
// The recordings' picture coder: Microsoft Video 1 in 15-bit colour, the
// format AVI players have always read. Each 4x4 block is skipped when it
// still looks like what the viewer already shows, else coded in one, two or
// eight colours. It keeps the picture a player would show so that skipped
// blocks never drift from the screen.
//
// libavcodec has a coder for this format, but it searches colours for every
// block of every picture (about 60 ms a picture at 1280x800), more than a
// recording at 25 pictures a second can spend. This one spends its time only
// on the blocks that changed.
//
// Threads: one at a time (the recorder's recording thread).
#include <cstdint>
#include <vector>

class CMsvideo1Encoder {
 public:
  // Width and height are whole blocks (multiples of 4).
  CMsvideo1Encoder(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Codes a picture: rows of 0x00RRGGBB words, the top row first, `stride`
  // words apart. A key picture codes every block; another skips the blocks
  // that look as they did. Returns whether the packet is a key picture.
  bool Encode(const uint32_t* pixels, int stride, bool key, std::vector<uint8_t>* out);
  // A picture that shows the last one again: every block skipped.
  void EncodeRepeat(std::vector<uint8_t>* out) const;

  // Squared error (over the three 5-bit components of the 16 pixels) below
  // which a block keeps what is shown, and above which two colours give way
  // to eight.
  static constexpr int kSkipError = 16;
  static constexpr int kTwoColourError = 96;

 private:
  void CodeBlock(const uint16_t* block, uint16_t* shown, std::vector<uint8_t>* out) const;
  static void PutSkips(int count, std::vector<uint8_t>* out);

  int width_, height_;
  std::vector<uint16_t> shown_;   // the decoded picture, top row first
  std::vector<uint16_t> source_;  // each block's source when it was last coded
  bool coded_ = false;            // a picture has been coded since construction
};
