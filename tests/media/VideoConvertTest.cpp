// Picture conversions (decoded I420 to RGB24, snapshot conversions of every
// camera format) and snapshot files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "media/CFrameConverter.h"
#include "media/CVideoStreamManager.h"
#include "tests/media/AudioTestSupport.h"

namespace {

struct Yuv {
  uint8_t y, u, v;
  uint8_t b, g, r;
};

const Yuv kColours[] = {
    {16, 128, 128, 0, 0, 0},         // black
    {235, 128, 128, 255, 255, 255},  // white
    {81, 90, 240, 0, 0, 255},        // red (within rounding)
};

// 4x2 I420 whose top row is colour a and bottom row colour b (one chroma
// row per two luma rows, so b's chroma is a's: keep rows of equal chroma).
std::vector<uint8_t> I420Rows(const Yuv& top, const Yuv& bottom, int w, int h) {
  std::vector<uint8_t> f(size_t(w) * h * 3 / 2);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) f[size_t(r) * w + x] = r < h / 2 ? top.y : bottom.y;
  for (int r = 0; r < h / 2; ++r)
    for (int x = 0; x < w / 2; ++x) {
      const Yuv& c = r < h / 4 ? top : bottom;
      f[size_t(w) * h + size_t(r) * (w / 2) + x] = c.u;
      f[size_t(w) * h * 5 / 4 + size_t(r) * (w / 2) + x] = c.v;
    }
  return f;
}

TEST(I420ToRGB24Test, ColoursAndBottomUpRows) {
  for (const auto& top : kColours)
    for (const auto& bottom : kColours) {
      auto f = I420Rows(top, bottom, 4, 4);
      std::vector<uint8_t> out(4 * 4 * 3);
      uint32_t n = 0;
      I420ToRGB24(f.data(), f.data() + 16, f.data() + 20, out.data(), 4, 4, &n);
      ASSERT_EQ(n, 48u);
      // Output row 0 is the bottom source row.
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(out[size_t(i)], (&bottom.b)[i], 2) << int(bottom.y) << " channel " << i;
        EXPECT_NEAR(out[size_t(3 * 4 * 3 + i)], (&top.b)[i], 2) << int(top.y) << " channel " << i;
      }
    }
  // Black and white exactly.
  auto f = I420Rows(kColours[0], kColours[1], 2, 4);
  std::vector<uint8_t> out(2 * 4 * 3);
  I420ToRGB24(f.data(), f.data() + 8, f.data() + 10, out.data(), 2, 4, nullptr);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[23], 0);
}

TEST(FrameConverterTest, EveryFormatGivesBottomUpBgrAndBlackWhiteExactly) {
  const int w = 4, h = 4;
  auto i420 = I420Rows(kColours[1], kColours[0], w, h);  // white on top, black below
  std::vector<uint8_t> yuy2;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; x += 2) {
      uint8_t y = r < h / 2 ? 235 : 16;
      yuy2.insert(yuy2.end(), {y, 128, y, 128});
    }
  std::vector<uint8_t> rgb(size_t(w) * h * 3, 0);
  for (size_t i = size_t(w) * (h / 2) * 3; i < rgb.size(); ++i) rgb[i] = 255;  // bottom-up: top rows last
  struct Case {
    int type;
    const std::vector<uint8_t>* frame;
  } cases[] = {{0, &rgb}, {1, &i420}, {2, &yuy2}};
  for (const auto& c : cases) {
    CFrameConverter conv;
    conv.ToRGB24(c.frame->data(), uint32_t(c.frame->size()), h, w, c.type);
    ASSERT_EQ(conv.Picture().size(), size_t(w) * h * 3) << c.type;
    EXPECT_EQ(conv.Picture()[0], 0) << "type " << c.type << ": first bytes are the bottom-left pixel (black)";
    EXPECT_EQ(conv.Picture()[1], 0);
    EXPECT_EQ(conv.Picture().back(), 255) << "type " << c.type << ": last bytes the top-right (white)";
    EXPECT_EQ(conv.Picture()[size_t(w) * h * 3 - 3], 255);
    // A frame one byte short converts nothing.
    CFrameConverter shortOne;
    shortOne.ToRGB24(c.frame->data(), uint32_t(c.frame->size() - 1), h, w, c.type);
    EXPECT_TRUE(shortOne.Picture().empty()) << c.type;
    const TempDir made("lumora-media");
    EXPECT_FALSE(shortOne.SaveJpeg(made.str() + "/short.jpg"));
  }
  CFrameConverter none;
  const TempDir made("lumora-media");
  EXPECT_FALSE(none.SaveJpeg(made.str() + "/none.jpg")) << "saving before any conversion";
}

TEST(FrameConverterTest, SnapshotIsAJpegIdentifyReads) {
  std::vector<uint8_t> i420(176 * 144 * 3 / 2, 128);
  CFrameConverter conv;
  conv.ToRGB24(i420.data(), uint32_t(i420.size()), 144, 176, 1);
  ASSERT_EQ(conv.Picture().size(), 76032u);
  const TempDir made("lumora-media");
  std::string path = made.str() + "/shot.jpg";
  ASSERT_TRUE(conv.SaveJpeg(path));
  std::string out;
  ASSERT_EQ(audiotest::RunTool("identify -format '%m %w %h' " + path, &out), 0) << out;
  EXPECT_EQ(out, "JPEG 176 144");
}

TEST(SnapshotPathTest, PrivateFolderOfTheUser) {
  const TempDir made("lumora-media");
  std::string base = made.str() + "/";
  std::string path = SnapshotPathUnder(base);
  ASSERT_EQ(path, base + "snapshots/1.jpg");
  struct stat st;
  ASSERT_EQ(stat((base + "snapshots").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder others may write is closed before use.
  chmod((base + "snapshots").c_str(), 0777);
  EXPECT_EQ(SnapshotPathUnder(base), path);
  stat((base + "snapshots").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A link planted in its place is not followed.
  const TempDir madeOther("lumora-media");
  std::string other = madeOther.str() + "/";
  ASSERT_EQ(symlink(base.c_str(), (other + "snapshots").c_str()), 0);
  EXPECT_EQ(SnapshotPathUnder(other), "");
}

}  // namespace
