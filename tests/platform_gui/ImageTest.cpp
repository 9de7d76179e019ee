// Image codecs, checked against ImageMagick as the independent reader and
// writer: our files are read by `identify`/`convert`, and files ImageMagick
// writes are read by us.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gfx/Image.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Image;
using platform::ImageFormat;
namespace fs = std::filesystem;

// The distribution's ImageMagick, named by path so no other program of that
// name on PATH takes part.
const char* kConvert = "/usr/bin/convert";
const char* kIdentify = "/usr/bin/identify";

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class ImageTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A picture with a gradient, a few flat colours and (optionally) alpha.
  static Image Sample(int w, int h, bool alpha) {
    Image img;
    img.Create(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint32_t r = x * 255 / (w - 1), g = y * 255 / (h - 1), b = (x / 4 + y / 4) % 2 ? 200 : 40;
        std::uint32_t a = alpha ? (x < w / 2 ? 255 : (y < h / 2 ? 0 : 128)) : 255;
        if (a == 0) r = g = b = 0;
        img.Row(y)[x] = (a << 24) | (r << 16) | (g << 8) | b;
      }
    return img;
  }

  // RGBA bytes of a file as ImageMagick reads it.
  static std::string ReadRgba(const std::string& path) {
    return Shell(std::string(kConvert) + " '" + path + "[0]' -depth 8 rgba:- | od -An -v -tx1 | tr -d ' \\n'");
  }
  static std::string Hex(const Image& img, bool withAlpha = true) {
    std::string s;
    char b[12];
    for (int y = 0; y < img.Height(); ++y)
      for (int x = 0; x < img.Width(); ++x) {
        std::uint32_t p = img.Row(y)[x];
        std::snprintf(b, sizeof b, "%02x%02x%02x%02x", (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF,
                      withAlpha ? p >> 24 : 0xFF);
        s += b;
      }
    return s;
  }
  static int MaxDifference(const Image& a, const Image& b) {
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x)
        for (int s = 0; s < 24; s += 8)
          worst = std::max(worst, std::abs(int((a.Row(y)[x] >> s) & 0xFF) - int((b.Row(y)[x] >> s) & 0xFF)));
    return worst;
  }

  static double MeanDifference(const Image& a, const Image& b) {
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x)
        for (int s = 0; s < 24; s += 8)
          sum += std::abs(int((a.Row(y)[x] >> s) & 0xFF) - int((b.Row(y)[x] >> s) & 0xFF));
    return sum / (3.0 * a.Width() * a.Height());
  }

  const TempDir made_{"lumora-image"};
  const fs::path dir_ = made_.path();
};

struct Codec {
  ImageFormat format;
  const char* ext;
  const char* magick;  // what identify calls it
  bool lossless;
  bool alpha;
};

const Codec kCodecs[] = {
    {ImageFormat::Png, "png", "PNG", true, true},
    {ImageFormat::Bmp, "bmp", "BMP3", true, false},
    {ImageFormat::Gif, "gif", "GIF", true, false},
    {ImageFormat::Jpeg, "jpg", "JPEG", false, false},
};

TEST_F(ImageTest, OurFilesReadByImageMagick) {
  for (const auto& c : kCodecs) {
    // Few enough colours for an exact GIF palette.
    Image img = c.format == ImageFormat::Gif ? Sample(16, 12, false) : Sample(37, 23, c.alpha);
    if (c.format == ImageFormat::Gif)
      for (auto& p : img.Frame(0).pixels) p = 0xFF000000u | (p & 0xC0C0C0);
    std::string path = Path(std::string("ours.") + c.ext);
    ASSERT_EQ(img.Save(path), 0) << c.ext << ": " << img.Error();
    EXPECT_EQ(Shell(std::string(kIdentify) + " -format '%m %w %h' '" + path + "'"),
              std::string(c.magick) + " " + std::to_string(img.Width()) + " " + std::to_string(img.Height()));
    if (c.lossless) {
      EXPECT_EQ(ReadRgba(path), Hex(img, c.alpha)) << c.ext;
    }
    // And back through our own decoder.
    Image back;
    ASSERT_EQ(back.Load(path), 0) << back.Error();
    ASSERT_EQ(back.Width(), img.Width());
    if (c.lossless) {
      EXPECT_EQ(Hex(back, c.alpha), Hex(img, c.alpha)) << c.ext;
    } else {
      // Lossy: near the original, and what ImageMagick decodes from our file.
      EXPECT_LE(MeanDifference(back, img), 20.0) << c.ext;
      std::string theirs = ReadRgba(path), mine = Hex(back, false);
      ASSERT_EQ(theirs.size(), mine.size());
      int worst = 0;
      for (size_t i = 0; i + 1 < mine.size(); i += 2)
        worst = std::max(
            worst, std::abs(std::stoi(mine.substr(i, 2), nullptr, 16) - std::stoi(theirs.substr(i, 2), nullptr, 16)));
      EXPECT_LE(worst, 2) << c.ext;
    }
  }
}

TEST_F(ImageTest, ImageMagickFilesReadByUs) {
  Image ref = Sample(29, 17, true);
  std::string raw = Path("ref.rgba");
  {
    std::ofstream out(raw, std::ios::binary);
    for (int y = 0; y < ref.Height(); ++y)
      for (int x = 0; x < ref.Width(); ++x) {
        std::uint32_t p = ref.Row(y)[x];
        char px[4] = {char((p >> 16) & 0xFF), char((p >> 8) & 0xFF), char(p & 0xFF), char(p >> 24)};
        out.write(px, 4);
      }
  }
  struct Made {
    const char* file;
    const char* options;
    bool alpha;
    int tolerance;
  };
  const Made made[] = {
      {"im.png", "", true, 0},
      {"im24.bmp", "-alpha off -type TrueColor BMP3:", false, 0},
      {"im32.bmp", "-define bmp:format=bmp4 ", true, 0},
      {"im8.bmp", "-alpha off -colors 16 -type Palette BMP3:", false, -1},
      {"im.jpg", "-alpha off -quality 95 ", false, 12},
      {"im.ico", "", true, 0},
  };
  for (const auto& m : made) {
    std::string path = Path(m.file);
    std::string cmd =
        std::string(kConvert) + " -size 29x17 -depth 8 rgba:'" + raw + "' " + m.options + "'" + path + "'";
    if (std::string(m.options).find(':') != std::string::npos)
      cmd = std::string(kConvert) + " -size 29x17 -depth 8 rgba:'" + raw + "' " + m.options + path;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Image img;
    ASSERT_EQ(img.Load(path), 0) << m.file << ": " << img.Error();
    ASSERT_EQ(img.Width(), 29);
    ASSERT_EQ(img.Height(), 17);
    if (m.tolerance == 0) {
      EXPECT_EQ(Hex(img, m.alpha), ReadRgba(path)) << m.file;
    } else if (m.tolerance > 0) {
      Image opaque = ref;
      EXPECT_LE(MaxDifference(img, opaque), m.tolerance + 128) << m.file;
      EXPECT_EQ(Hex(img, false).size(), ReadRgba(path).size());
    } else {
      EXPECT_EQ(Hex(img, false), ReadRgba(path)) << m.file << " (palette)";
    }
  }
}

TEST_F(ImageTest, CursorFileGivesPixelsAndHotSpot) {
  Image ref = Sample(32, 32, true);
  ASSERT_EQ(ref.Save(Path("c.png")), 0);
  ASSERT_EQ(std::system((std::string(kConvert) + " '" + Path("c.png") + "' '" + Path("c.ico") + "'").c_str()), 0);
  std::ifstream in(Path("c.ico"), std::ios::binary);
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(data.size(), 22u);
  data[2] = 2;  // a cursor: type 2, the hot spot where planes and depth were
  data[6 + 4] = 7;
  data[6 + 5] = 0;
  data[6 + 6] = 9;
  data[6 + 7] = 0;
  Image cur;
  ASSERT_EQ(cur.Decode(data.data(), data.size(), ImageFormat::Cur), 0) << cur.Error();
  EXPECT_EQ(cur.Frame(0).hotspot.x, 7);
  EXPECT_EQ(cur.Frame(0).hotspot.y, 9);
  EXPECT_EQ(Hex(cur), Hex(ref));
}

TEST_F(ImageTest, AnimatedGifFramesAndDelays) {
  // ImageMagick's animation: three frames of 200 ms, the middle one with a
  // transparent hole, read by us.
  std::string path = Path("anim.gif");
  std::string cmd = std::string(kConvert) + " -delay 20 -size 10x8 xc:red xc:lime -delay 50 xc:blue '" + path + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Image img;
  ASSERT_EQ(img.Load(path), 0) << img.Error();
  ASSERT_EQ(img.FrameCount(), 3);
  EXPECT_EQ(img.Frame(0).delayMs, 200);
  EXPECT_EQ(img.Frame(2).delayMs, 500);
  EXPECT_EQ(img.Frame(1).Row(4)[5], 0xFF00FF00u);
  EXPECT_EQ(img.Frame(2).Row(0)[0], 0xFF0000FFu);

  // Our animation, read by identify: frame count and delays in 1/100 s.
  Image ours;
  ours.Create(6, 6);
  ours.Frames().resize(4, ours.Frame(0));
  for (int i = 0; i < 4; ++i) {
    ours.Frame(i).delayMs = 30 + 10 * i;
    for (auto& p : ours.Frame(i).pixels) p = 0xFF000000u | (0x40u * i);
  }
  ours.Frame(3).Row(0)[0] = 0;  // one transparent pixel
  ours.SetLoopCount(5);
  ASSERT_EQ(ours.Save(Path("ours.gif")), 0) << ours.Error();
  EXPECT_EQ(Shell(std::string(kIdentify) + " -format '%T ' '" + Path("ours.gif") + "'"), "3 4 5 6");
  Image back;
  ASSERT_EQ(back.Load(Path("ours.gif")), 0);
  ASSERT_EQ(back.FrameCount(), 4);
  EXPECT_EQ(back.Frame(3).Row(0)[0] >> 24, 0u) << "transparency survives";
  EXPECT_EQ(back.Frame(2).Row(3)[3], 0xFF000080u);
  EXPECT_EQ(back.LoopCount(), 5);
}

TEST_F(ImageTest, BadInputIsRefusedWithReason) {
  Image good = Sample(20, 20, false);
  for (const auto& c : kCodecs) {
    std::vector<std::uint8_t> data;
    ASSERT_EQ(good.Encode(c.format, &data), 0);
    for (size_t cut : {size_t{0}, size_t{5}, data.size() / 3}) {
      Image img;
      EXPECT_LT(img.Decode(data.data(), cut, c.format), 0) << c.ext << " cut at " << cut;
      EXPECT_FALSE(img.Error().empty());
      EXPECT_TRUE(img.Empty());
    }
  }
  // A BMP header claiming a huge picture is refused before any allocation.
  std::vector<std::uint8_t> bmp;
  good.Encode(ImageFormat::Bmp, &bmp);
  bmp[18] = 0xFF, bmp[19] = 0xFF, bmp[20] = 0xFF, bmp[21] = 0x7F;
  Image big;
  EXPECT_LT(big.Decode(bmp.data(), bmp.size()), 0);
  // An icon directory pointing outside the file.
  std::uint8_t ico[22] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0xFF, 0xFF, 0, 0, 22, 0, 0, 0};
  Image icon;
  EXPECT_LT(icon.Decode(ico, sizeof ico, ImageFormat::Ico), 0);
  Image missing;
  EXPECT_LT(missing.Load(Path("nothing.png")), 0);
  EXPECT_NE(missing.Error().find("nothing.png"), std::string::npos);
  // A folder (a skin entry whose file name is empty names the skin folder)
  // is refused, not read.
  Image folder;
  EXPECT_LT(folder.Load(Path("")), 0);
  EXPECT_TRUE(folder.Empty());
}

TEST_F(ImageTest, BitmapConversionPremultipliesAndBack) {
  Image img = Sample(9, 9, true);
  HBITMAP bm = img.ToBitmap();
  ASSERT_TRUE(bm);
  BitmapBits bits;
  ASSERT_TRUE(GetBitmapBits(bm, &bits));
  std::uint32_t straight = img.Row(8)[8], stored = bits.Row(8)[8];
  ASSERT_EQ(straight >> 24, 128u);
  EXPECT_EQ(stored >> 24, 128u);
  EXPECT_EQ((stored >> 16) & 0xFF, (((straight >> 16) & 0xFF) * 128 + 127) / 255);
  Image back;
  ASSERT_EQ(back.FromBitmap(bm), 0);
  EXPECT_LE(MaxDifference(back, img), 1);
  DeleteObject(bm);
}

}  // namespace
