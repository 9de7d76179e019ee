#pragma once
// One camera frame turned into a 24-bit picture laid out as a bottom-up
// bitmap (rows bottom to top, pixels B, G, R, no padding) and saved as an
// image file (snapshots and photos).
#include <cstdint>
#include <string>
#include <vector>

class CFrameConverter {
 public:
  // type: 0 RGB24 (already in picture layout), 1 I420, 2 YUY2. A frame
  // shorter than its size needs leaves the picture empty (logged); an
  // unknown type leaves the picture as it was.
  void ToRGB24(const uint8_t* frame, uint32_t length, int height, int width, int type);
  // True when saved; the format follows the file name's extension (".jpg"
  // JPEG, ".png", ".bmp"). False when there is no picture.
  bool SaveJpeg(const std::string& path) const;

  const std::vector<uint8_t>& Picture() const { return picture_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  void CopyRGB24(const uint8_t* frame);
  void ConvertI420(const uint8_t* frame);
  void ConvertYUY2(const uint8_t* frame);

  std::vector<uint8_t> picture_;
  int width_ = 0;
  int height_ = 0;
};

// The file of a snapshot before it is uploaded: "1.jpg" in the user's own
// snapshot folder (created private to the user), never a shared temporary
// folder. Empty when no such folder can be made.
std::string GetSnapshotTempPath();
// The same rule under a given data folder (ending in '/').
std::string SnapshotPathUnder(const std::string& dataDir);
