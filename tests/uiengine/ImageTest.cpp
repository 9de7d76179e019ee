// Image resources: the six paint modes, alpha and transparent colours, the
// clip box, grey copies and HLS recolouring, on pictures and bitmaps made in
// memory; decoding is checked against ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <cstdlib>
#include <memory>
#include <vector>

#include "SkinFixture.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duHls.h"
#include "uiengine/duImage.h"
#include "uiengine/duResManager.h"

namespace {

// A picture whose pixel (x, y) has red x, green y, blue 7.
std::unique_ptr<duPicture> Ramp(int w, int h, bool withAlpha = false) {
  // Pixels are stored blue, green, red, so px[0] holds the fixed 7. Coordinates are cast to
  // unsigned char, so the ramp repeats after 256 pixels.
  auto p = std::make_unique<duPicture>();
  p->Resize(w, h, withAlpha);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* px = p->Row(y) + x * 3;
      px[0] = 7;
      px[1] = static_cast<unsigned char>(y);
      px[2] = static_cast<unsigned char>(x);
    }
  }
  return p;
}

// A 4-byte-per-pixel buffer that every byte starts at 255, so any pixel an image leaves alone
// reads as white; the clip box covers the whole canvas until a test narrows it.
struct Canvas {
  Canvas(int w, int h, unsigned char fill = 255) : pixels(static_cast<size_t>(w) * h * 4, fill) {
    dib.bits = pixels.data();
    dib.width = w;
    dib.height = h;
    dib.stride = w * 4;
    dib.bytesPerPixel = 4;
    clip = RECT{0, 0, w, h};
  }
  COLORREF At(int x, int y) const {
    // Reads the bytes in blue, green, red order, matching the picture layout.
    const unsigned char* p = dib.Pixel(x, y);
    return RGB(p[2], p[1], p[0]);
  }
  bool Untouched(int x, int y) const { return At(x, y) == RGB(255, 255, 255); }
  std::vector<unsigned char> pixels;
  duDib dib;
  RECT clip;
};

class ImageTest : public ::testing::Test {
 protected:
  // Each call replaces image_, and duResBaseDeleter disposes of the previous image, so only the
  // newest image is alive.
  duImage* Make(std::unique_ptr<duPicture> p) {
    image_.reset(static_cast<duImage*>(res_.duCreateResObj(u"img", DU_RES_IMAGE)));
    image_->SetPicture(std::move(p));
    return image_.get();
  }
  duResManager res_;
  std::unique_ptr<duImage, duResBaseDeleter> image_;
};

TEST_F(ImageTest, NormalDrawsTheSmallerOfSourceAndDestination) {
  // The 10x10 source at (2,3) goes into a 30x30 destination at (5,5) without stretching, so
  // (14,14) shows source (11,12) and column 15 stays white. The 4x3 destination then cuts a 20x20
  // source down to 4x3.
  duImage* img = Make(Ramp(20, 20));
  Canvas big(40, 40);
  ASSERT_TRUE(img->DrawTo(big.dib, big.clip, RECT{5, 5, 35, 35}, RECT{2, 3, 12, 13}));
  EXPECT_EQ(big.At(5, 5), RGB(2, 3, 7));
  EXPECT_EQ(big.At(14, 14), RGB(11, 12, 7));
  EXPECT_TRUE(big.Untouched(15, 5));  // only the source's 10 columns
  Canvas small(40, 40);
  img->DrawTo(small.dib, small.clip, RECT{0, 0, 4, 3}, RECT{0, 0, 20, 20});
  EXPECT_EQ(small.At(3, 2), RGB(3, 2, 7));
  EXPECT_TRUE(small.Untouched(4, 0));
  EXPECT_TRUE(small.Untouched(0, 3));
}

TEST_F(ImageTest, RejectsSourcesOutsideThePicture) {
  duImage* img = Make(Ramp(10, 10));
  Canvas c(20, 20);
  // Right edge 11 passes the 10-wide picture; the next source has zero width, and the TileTo
  // destination is zero wide.
  EXPECT_FALSE(img->DrawTo(c.dib, c.clip, RECT{0, 0, 5, 5}, RECT{0, 0, 11, 5}));
  EXPECT_FALSE(img->DrawTo(c.dib, c.clip, RECT{0, 0, 5, 5}, RECT{10, 0, 10, 5}));
  EXPECT_FALSE(img->TileTo(c.dib, c.clip, RECT{0, 0, 0, 5}, RECT{0, 0, 5, 5}));
  EXPECT_TRUE(c.Untouched(0, 0));
  // A default-constructed picture holds no pixels.
  Make(std::make_unique<duPicture>());  // a picture that did not decode draws nothing
  EXPECT_FALSE(image_->DrawTo(c.dib, c.clip, RECT{0, 0, 5, 5}, RECT{0, 0, 5, 5}));
}

TEST_F(ImageTest, ADestinationStartingOutsideTheClipBoxStillShowsItsVisiblePart) {
  duImage* img = Make(Ramp(10, 10));
  Canvas c(20, 20);
  c.clip = RECT{4, 4, 20, 20};
  // The clip starts at 4, yet (4,4) shows source (4,4): clipping hides pixels without shifting the
  // image toward the clip corner.
  img->DrawTo(c.dib, c.clip, RECT{0, 0, 10, 10}, RECT{0, 0, 10, 10});
  EXPECT_EQ(c.At(4, 4), RGB(4, 4, 7));
  EXPECT_EQ(c.At(9, 9), RGB(9, 9, 7));
  EXPECT_TRUE(c.Untouched(3, 5));
  EXPECT_TRUE(c.Untouched(5, 3));
  Canvas s(20, 20);
  s.clip = RECT{4, 4, 20, 20};
  // A destination 20 wide starting at -6 still draws its part from column 4 on, and nothing lands
  // left of the clip.
  img->StretchTo(s.dib, s.clip, RECT{-6, 0, 14, 10}, RECT{0, 0, 10, 10});
  EXPECT_FALSE(s.Untouched(4, 4));
  EXPECT_TRUE(s.Untouched(3, 4));
}

struct ModeCase {
  const char* mode;
  RECT dst;
  RECT src;
  // Margins handed to the part-stretch modes (top/bottom or left/right, then all four); tile and
  // stretch ignore them.
  int a, b, c, d;  // parts
  std::vector<std::pair<POINT, COLORREF>> expected;
};

TEST_F(ImageTest, PaintModes) {
  const COLORREF white = RGB(255, 255, 255);
  const ModeCase cases[] = {
      // Tile: a 10-wide cell into 25 columns gives cells at 0, 10 and 20, the last 5 wide.
      {"tile",
       {0, 0, 25, 10},
       {0, 0, 10, 10},
       0,
       0,
       0,
       0,
       {{{0, 0}, RGB(0, 0, 7)}, {{10, 3}, RGB(0, 3, 7)}, {{24, 9}, RGB(4, 9, 7)}, {{25, 0}, white}}},
      // Stretch doubles every source column and row.
      {"stretch",
       {0, 0, 20, 20},
       {0, 0, 10, 10},
       0,
       0,
       0,
       0,
       {{{0, 0}, RGB(0, 0, 7)}, {{1, 1}, RGB(0, 0, 7)}, {{2, 2}, RGB(1, 1, 7)}, {{19, 19}, RGB(9, 9, 7)}}},
      // Stretch-vert keeps the top and bottom 4 rows and stretches the middle 12 to 72.
      {"stretchvert",
       {0, 0, 10, 80},
       {0, 0, 10, 20},
       4,
       4,
       0,
       0,
       {{{0, 3}, RGB(0, 3, 7)},
        {{0, 76}, RGB(0, 16, 7)},
        {{0, 79}, RGB(0, 19, 7)},
        {{0, 4}, RGB(0, 4, 7)},
        {{0, 75}, RGB(0, 15, 7)},
        {{0, 40}, RGB(0, 10, 7)}}},
      {"stretchhorz",
       {0, 0, 80, 10},
       {0, 0, 20, 10},
       4,
       4,
       0,
       0,
       {{{3, 0}, RGB(3, 0, 7)}, {{76, 0}, RGB(16, 0, 7)}, {{79, 5}, RGB(19, 5, 7)}, {{40, 0}, RGB(10, 0, 7)}}},
      // Stretch-part-all: corners at natural size, the rest stretched.
      {"stretchpartall",
       {0, 0, 60, 60},
       {0, 0, 20, 20},
       3,
       3,
       3,
       3,
       {{{0, 0}, RGB(0, 0, 7)},
        {{59, 59}, RGB(19, 19, 7)},
        {{2, 57}, RGB(2, 17, 7)},
        {{57, 2}, RGB(17, 2, 7)},
        {{30, 30}, RGB(10, 10, 7)}}},
  };
  // Every case draws a fresh image on a fresh white 100x100 canvas. Because ASSERT_TRUE returns
  // from the test, a failed draw skips the cases after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    duImage* img = Make(Ramp(20, 20));
    Canvas canvas(100, 100);
    std::string mode = c.mode;
    bool ok = false;
    if (mode == "tile") ok = img->TileTo(canvas.dib, canvas.clip, c.dst, c.src);
    if (mode == "stretch") ok = img->StretchTo(canvas.dib, canvas.clip, c.dst, c.src);
    if (mode == "stretchvert") ok = img->StretchVertTo(canvas.dib, canvas.clip, c.dst, c.src, c.a, c.b);
    if (mode == "stretchhorz") ok = img->StretchHorzTo(canvas.dib, canvas.clip, c.dst, c.src, c.a, c.b);
    if (mode == "stretchpartall") ok = img->StretchPartAllTo(canvas.dib, canvas.clip, c.dst, c.src, c.a, c.b, c.c, c.d);
    ASSERT_TRUE(ok);
    for (const auto& [pt, colour] : c.expected) {
      EXPECT_EQ(canvas.At(pt.x, pt.y), colour) << pt.x << "," << pt.y;
    }
  }
}

// 80 rows minus the 4 kept at top and at bottom leaves 72, and 72 / 12 middle source rows is 6
// copies each; row 40 maps to source 4 + (40 - 4) / 6 = 10.
TEST_F(ImageTest, StretchVertMiddleBandCoversExactly72Rows) {
  duImage* img = Make(Ramp(10, 20));
  Canvas c(10, 100);
  img->StretchVertTo(c.dib, c.clip, RECT{0, 0, 10, 80}, RECT{0, 0, 10, 20}, 4, 4);
  // Rows 4..75 come from source rows 4..15, each used six times.
  std::vector<int> uses(20, 0);
  // Green equals the source row in Ramp, so it identifies which source row each destination row
  // copied.
  for (int y = 4; y < 76; ++y) ++uses[static_cast<size_t>(GetGValue(c.At(0, y)))];
  for (int s = 4; s < 16; ++s) EXPECT_EQ(uses[static_cast<size_t>(s)], 6) << s;
  // Row 80 lies past the destination, so it must stay white.
  EXPECT_TRUE(c.Untouched(0, 80));
}

// Black pixels over white: alpha 128 yields (0 * 128 + 255 * 127) / 256 = 126, alpha 0 leaves
// white, alpha 255 gives black. The last pixel matches the transparent colour, so it is skipped
// despite its full alpha.
TEST_F(ImageTest, AlphaTransparentColourAndGlobalLevel) {
  auto p = Ramp(4, 1, true);
  for (int x = 0; x < 4; ++x) {
    unsigned char* px = p->Row(0) + x * 3;
    px[0] = px[1] = px[2] = 0;
  }
  p->alpha = {128, 0, 255, 255};  // one row: the plane is the same top-down or bottom-up
  p->hasTransparent = true;
  p->transparent = RGB(9, 9, 9);
  unsigned char* last = p->Row(0) + 3 * 3;
  last[0] = last[1] = last[2] = 9;
  duImage* img = Make(std::move(p));
  Canvas c(4, 1);
  img->DrawTo(c.dib, c.clip, RECT{0, 0, 4, 1}, RECT{0, 0, 4, 1});
  EXPECT_EQ(c.At(0, 0), RGB(126, 126, 126));  // (0 * 128 + 255 * 127) / 256
  EXPECT_EQ(c.At(1, 0), RGB(255, 255, 255));
  EXPECT_EQ(c.At(2, 0), RGB(0, 0, 0));
  EXPECT_EQ(c.At(3, 0), RGB(255, 255, 255));  // the transparent colour is skipped

  img->Picture()->alphaLevel = 127;  // halves every pixel's alpha
  Canvas half(4, 1);
  img->DrawTo(half.dib, half.clip, RECT{0, 0, 4, 1}, RECT{0, 0, 4, 1});
  // A fully opaque black pixel now shows as the mid grey 127 over white.
  EXPECT_EQ(half.At(2, 0), RGB(127, 127, 127));
}

TEST_F(ImageTest, PictureRowsAndGreyCopy) {
  duImage* img = Make(Ramp(5, 3));
  EXPECT_EQ(img->GetWidth(), 5);
  // 5 pixels of 3 bytes are 15, and each row is padded to a multiple of 4, giving 16 bytes times 3
  // rows.
  EXPECT_EQ(img->GetBitsSize(), 16 * 3);  // 15 bytes padded to 16
  ASSERT_NE(img->GetRowBits(0), nullptr);
  EXPECT_EQ(img->GetRowBits(0)[1], 2);  // row 0 is the bottom row: green = y = 2
  // Height is 3, so row index 3 is out of range; the picture has no alpha plane either.
  EXPECT_EQ(img->GetRowBits(3), nullptr);
  EXPECT_EQ(img->GetAlphaBits(), nullptr);
  std::unique_ptr<duImage, duResBaseDeleter> gray(img->CreateGrayImage());
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(NameView(gray->name()).size(), 100u);
  const unsigned char* px = gray->Picture()->Row(2) + 4 * 3;  // red 4, green 2, blue 7
  // Weights 306 + 601 + 117 sum to 1024, so for (4,2,7) the grey is (1224 + 1202 + 819) / 1024 =
  // 3, the same in all three channels.
  EXPECT_EQ(px[0], (4 * 306 + 2 * 601 + 7 * 117) / 1024);
  EXPECT_EQ(px[0], px[1]);
  EXPECT_EQ(px[1], px[2]);
  EXPECT_EQ(img->Picture()->Row(2)[4 * 3 + 2], 4);  // the original is untouched
}

// Each channel may drift by up to 6 across the round trip; for a grey the saturation must be
// exactly 0.
TEST(Hls, RoundTripsWithinConversionPrecision) {
  const int colours[][3] = {{0, 0, 0}, {255, 255, 255}, {200, 50, 10}, {10, 200, 50}, {30, 60, 220}, {128, 128, 128}};
  for (const auto& c : colours) {
    duHls hls = RgbToHls(c[0], c[1], c[2]);
    unsigned char r, g, b;
    HlsToRgb(hls, &r, &g, &b);
    EXPECT_NEAR(r, c[0], 6);
    EXPECT_NEAR(g, c[1], 6);
    EXPECT_NEAR(b, c[2], 6);
  }
  EXPECT_EQ(RgbToHls(90, 90, 90).hue, 170);
  EXPECT_EQ(RgbToHls(90, 90, 90).saturation, 0);
}

}  // namespace

namespace {

// Runs a shell command line built by the test (fixed arguments and a
// temporary folder only).
int Shell(const std::string& command) { return std::system(command.c_str()); }

// A missing or unreadable file yields an empty vector.
std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ImageMagick both writes each format from one 7x5 source and dumps every file back as raw RGBA,
// so the decoder is compared with what the file really holds rather than with the source. PNG and
// BMP must match exactly, GIF and JPG within 12 per channel, and only PNG checks alpha.
TEST(ImageDecoding, MatchesImageMagickForEverySkinFormat) {
  TempSkin dir;
  const std::string base = dir.Folder() + "src.png";
  // A small picture with a gradient and a half-transparent corner.
  ASSERT_EQ(Shell("convert -size 7x5 gradient:'#ff0000-#0000ff' -fill '#00ff0080' -draw 'point 0,0' PNG32:" + base), 0);
  struct Format {
    const char* ext;
    int type;
    bool exact;
  } formats[] = {{"png", DU_IMAGE_PNG, true},
                 {"bmp", DU_IMAGE_BMP, true},
                 {"gif", DU_IMAGE_GIF, false},
                 {"jpg", DU_IMAGE_JPG, false}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.ext);
    std::string file = dir.Folder() + "pic." + f.ext;
    // BMP is written without alpha as BMP3; the other formats need no options.
    std::string opts = std::string(f.ext) == "bmp" ? "-alpha off BMP3:" : "";
    ASSERT_EQ(Shell("convert " + base + " " + opts + file), 0);
    ASSERT_EQ(Shell("convert " + file + " -alpha on rgba:" + file + ".rgba"), 0);
    std::vector<unsigned char> data = ReadAll(file);
    std::vector<unsigned char> want = ReadAll(file + ".rgba");
    duPicture picture;
    ASSERT_TRUE(DecodePicture(data.data(), data.size(), f.type, &picture));
    ASSERT_EQ(picture.width, 7);
    ASSERT_EQ(picture.height, 5);
    ASSERT_EQ(want.size(), 7u * 5u * 4u);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 7; ++x) {
        const unsigned char* w = &want[static_cast<size_t>(y * 7 + x) * 4];
        const unsigned char* px = picture.Row(y) + x * 3;
        if (w[3] == 0 && !f.exact) continue;  // transparent GIF pixels may carry any colour
        int tolerance = f.exact ? 0 : 12;
        // The raw dump is red, green, blue, alpha while picture rows are blue, green, red, so the
        // indices cross.
        EXPECT_NEAR(px[2], w[0], tolerance) << x << "," << y;
        EXPECT_NEAR(px[1], w[1], tolerance) << x << "," << y;
        EXPECT_NEAR(px[0], w[2], tolerance) << x << "," << y;
        if (std::string(f.ext) == "png") {
          EXPECT_EQ(picture.AlphaAt(x, y), w[3]) << x << "," << y;
        }
      }
    }
  }
  duPicture broken;
  const unsigned char junk[] = {1, 2, 3, 4};
  // Four arbitrary bytes are no PNG, so decoding must fail.
  EXPECT_FALSE(DecodePicture(junk, sizeof junk, DU_IMAGE_PNG, &broken));
}

}  // namespace
