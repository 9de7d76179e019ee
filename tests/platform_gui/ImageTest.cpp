// Image codecs, checked against ImageMagick as the independent reader and
// writer: our files are read by `identify`/`convert`, and files ImageMagick
// writes are read by us.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gfx/Image.h"
#include "tests/support/LargePictures.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Image;
using platform::ImageFormat;
using platform::ImageFrame;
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

  // The frames of ImageMagick's own coalescing of an animation (written as
  // raw RGBA files `scratch`-N.rgba), each as 0xAARRGGBB words, a
  // transparent pixel as 0 whatever colour it keeps.
  static std::vector<std::vector<std::uint32_t>> CoalescedFrames(const std::string& gif, const std::string& scratch,
                                                                 int frames) {
    std::vector<std::vector<std::uint32_t>> out;
    if (Shell(std::string(kConvert) + " '" + gif + "' -coalesce +adjoin -depth 8 'rgba:" + scratch +
              "-%d.rgba' && echo ok") != "ok")
      return out;
    for (int i = 0; i < frames; ++i) {
      std::ifstream in(scratch + "-" + std::to_string(i) + ".rgba", std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::vector<std::uint32_t> pixels;
      for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const auto b = [&](size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k])); };
        pixels.push_back(b(3) == 0 ? 0 : b(3) << 24 | b(0) << 16 | b(1) << 8 | b(2));
      }
      out.push_back(std::move(pixels));
    }
    return out;
  }

  // Where a frame of ours differs from ImageMagick's: "" or the first pixel.
  static std::string FirstDifference(const ImageFrame& frame, const std::vector<std::uint32_t>& expected) {
    if (frame.pixels.size() != expected.size())
      return std::to_string(frame.pixels.size()) + " pixels, not " + std::to_string(expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const std::uint32_t ours = (frame.pixels[i] >> 24) == 0 ? 0 : frame.pixels[i];
      if (ours != expected[i]) {
        char text[96];
        std::snprintf(text, sizeof text, "at %zu, %zu: %08x, not %08x", i % size_t(frame.width),
                      i / size_t(frame.width), ours, expected[i]);
        return text;
      }
    }
    return "";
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

// Pictures read at a reduced size, a row at a time: every new pixel is the
// mean of the source pixels it covers (colours weighted by their opacity),
// in every format, for any ratio. A JPEG is reduced by its decoder's own
// eighths first, which are no exact mean: it is held to its size there.
TEST_F(ImageTest, ReducedReadingGivesTheMeanOfWhatEachPixelCovers) {
  Image ref = Sample(60, 40, true);
  struct Target {
    int w, h;
  };
  for (const auto& c : kCodecs) {
    std::vector<std::uint8_t> data;
    ASSERT_EQ(ref.Encode(c.format, &data, 100), 0) << c.ext;
    Image whole;
    ASSERT_EQ(whole.Decode(data.data(), data.size()), 0) << c.ext;
    for (const Target t : {Target{60, 40}, Target{20, 10}, Target{7, 3}, Target{1, 1}}) {
      SCOPED_TRACE(std::string(c.ext) + " at " + std::to_string(t.w) + " x " + std::to_string(t.h));
      Image reduced;
      ASSERT_EQ(reduced.DecodeFitted(data.data(), data.size(), t.w, t.h), 0) << reduced.Error();
      ASSERT_EQ(reduced.Width(), t.w);
      ASSERT_EQ(reduced.Height(), t.h);
      // the source pixels each new one covers: those whose place scaled
      // down falls on it
      std::vector<double> sums(size_t(t.w) * t.h * 4, 0.0), counts(size_t(t.w) * t.h, 0.0);
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
          const size_t at = size_t(y * t.h / 40) * t.w + size_t(x * t.w / 60);
          const std::uint32_t p = whole.Row(y)[x], a = p >> 24;
          for (int s = 0; s < 3; ++s) sums[at * 4 + s] += ((p >> (8 * s)) & 0xFF) * double(a);
          sums[at * 4 + 3] += a;
          counts[at] += 1;
        }
      int worst = 0;
      for (size_t at = 0; at < counts.size(); ++at) {
        const std::uint32_t got = reduced.Frame(0).pixels[at];
        const double alpha = sums[at * 4 + 3];
        worst = std::max(worst, std::abs(int(got >> 24) - int(alpha / counts[at] + 0.5)));
        for (int s = 0; s < 3 && alpha > 0; ++s)
          worst = std::max(worst, std::abs(int((got >> (8 * s)) & 0xFF) - int(sums[at * 4 + s] / alpha + 0.5)));
      }
      // a JPEG at its own size is the whole decoding, pixel for pixel
      if (c.format != ImageFormat::Jpeg || t.w == 60) {
        EXPECT_LE(worst, c.format == ImageFormat::Jpeg ? 0 : 1);
      }
    }
    Image larger;
    EXPECT_LT(larger.DecodeFitted(data.data(), data.size(), 61, 40), 0) << c.ext;
  }
}

// A PNG of 81 megapixels (beyond what a whole decoding takes) is read
// reduced, row by row, its mark where it belongs. An interlaced one, whose
// rows come out of order, is read whole and scaled where a whole decoding
// takes it, else refused from its header with its reason.
TEST_F(ImageTest, PicturesBeyondTheLimitsAreReadReduced) {
  using large_pictures::Mark;
  const std::vector<Mark> marks = {{6000, 1500, 900}};
  ASSERT_TRUE(large_pictures::WritePng(Path("big.png"), 9000, 9000, marks));
  EXPECT_EQ(Shell(std::string(kIdentify) + " -ping -format '%w %h' '" + Path("big.png") + "'"), "9000 9000");
  Image whole;
  EXPECT_LT(whole.Load(Path("big.png")), 0) << "a whole decoding takes it";
  Image page;
  ASSERT_EQ(page.LoadFitted(Path("big.png"), 900, 900), 0) << page.Error();
  ASSERT_EQ(page.Width(), 900);
  // each pixel the mean of 10 x 10: the mark's 90 x 90 black, the rest white
  EXPECT_EQ(page.Row(150 + 45)[600 + 45], 0xFF000000u);
  EXPECT_EQ(page.Row(150 + 45)[600 - 5], 0xFFFFFFFFu);
  EXPECT_EQ(page.Row(450)[450], 0xFFFFFFFFu);

  ASSERT_TRUE(large_pictures::WritePng(Path("interlaced.png"), 9000, 100, marks, true));
  Image interlaced;
  ASSERT_EQ(interlaced.LoadFitted(Path("interlaced.png"), 900, 10), 0) << interlaced.Error();
  EXPECT_EQ(interlaced.Width(), 900);
  // its header alone, claiming 9000 x 9000
  std::ifstream in(Path("interlaced.png"), std::ios::binary);
  std::vector<std::uint8_t> claim(33);
  in.read(reinterpret_cast<char*>(claim.data()), 33);
  claim[22] = 0x23, claim[23] = 0x28;  // height 9000
  Image tooLarge;
  EXPECT_LT(tooLarge.DecodeFitted(claim.data(), claim.size(), 900, 900), 0);
  EXPECT_NE(tooLarge.Error().find("interlaced"), std::string::npos) << tooLarge.Error();
}

// JPEGs of every colour space show as ImageMagick shows them: CMYK as
// YCCK as ImageMagick writes it (inverted, with Adobe's marker), plain CMYK
// as libjpeg writes it, and RGB without the YCbCr transform as cjpeg -rgb
// writes it.
TEST_F(ImageTest, JpegsOfEveryColourSpaceAreReadInTheirColours) {
  Image ref = Sample(48, 32, false);
  ASSERT_EQ(ref.Save(Path("rgb.png")), 0);
  const std::string ycck = Path("ycck.jpg");
  ASSERT_EQ(
      std::system(
          (std::string(kConvert) + " '" + Path("rgb.png") + "' -colorspace CMYK -quality 95 '" + ycck + "'").c_str()),
      0);
  // Plain CMYK: ink as print programs store it, inverted (255 is none).
  const std::string cmyk = Path("cmyk.jpg");
  {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    std::FILE* f = std::fopen(cmyk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_stdio_dest(&info, f);
    info.image_width = 48;
    info.image_height = 32;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_CMYK);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(48 * 4);
    while (info.next_scanline < info.image_height) {
      for (int x = 0; x < 48; ++x) {
        const std::uint32_t p = ref.Row(int(info.next_scanline))[x];
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        const int k = 255 - std::max({r, g, b});
        auto ink = [k](int v) { return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k); };
        // stored inverted
        row[size_t(x) * 4] = std::uint8_t(255 - ink(r));
        row[size_t(x) * 4 + 1] = std::uint8_t(255 - ink(g));
        row[size_t(x) * 4 + 2] = std::uint8_t(255 - ink(b));
        row[size_t(x) * 4 + 3] = std::uint8_t(255 - k);
      }
      JSAMPROW rows[1] = {row.data()};
      jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
  }
  EXPECT_EQ(Shell(std::string(kIdentify) + " -format '%[colorspace]' '" + cmyk + "'"), "CMYK");
  std::vector<std::string> files = {ycck, cmyk};
  if (Shell("command -v cjpeg").empty()) {
    std::printf("cjpeg is not installed: the RGB JPEG is left out\n");
  } else {
    files.push_back(Path("rgb.jpg"));
    ASSERT_EQ(std::system((std::string(kConvert) + " '" + Path("rgb.png") + "' ppm:- | cjpeg -rgb -quality 95 > '" +
                           files.back() + "'")
                              .c_str()),
              0);
  }
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    Image ours;
    ASSERT_EQ(ours.Load(path), 0) << ours.Error();
    ASSERT_EQ(ours.Width(), 48);
    // ImageMagick's own reading of the same file
    const std::string theirs = Path("theirs.png");
    ASSERT_EQ(std::system((std::string(kConvert) + " '" + path + "' -colorspace sRGB '" + theirs + "'").c_str()), 0);
    Image reference;
    ASSERT_EQ(reference.Load(theirs), 0);
    EXPECT_LE(MaxDifference(ours, reference), 6);
    EXPECT_LE(MeanDifference(ours, ref), 6.0) << "the picture it was made from";
    Image reduced;
    ASSERT_EQ(reduced.LoadFitted(path, 12, 8), 0) << reduced.Error();
  }
}

// A damaged GIF is refused whole, as is a PNG chunk longer than the file. A
// JPEG cut short decodes, grey below the cut, and says so.
TEST_F(ImageTest, DamagedPicturesAreToldApart) {
  Image noise;
  noise.Create(200, 150);
  std::uint32_t seed = 11;
  for (auto& p : noise.Frame(0).pixels) {
    seed = seed * 1103515245u + 12345u;
    p = 0xFF000000u | ((seed >> 8) & 0xFFFFFF);
  }
  std::vector<std::uint8_t> gif, jpeg;
  ASSERT_EQ(noise.Encode(ImageFormat::Gif, &gif), 0);
  ASSERT_EQ(noise.Encode(ImageFormat::Jpeg, &jpeg), 0);
  Image cut;
  EXPECT_LT(cut.Decode(gif.data(), 3000), 0);
  EXPECT_NE(cut.Error().find("ends before"), std::string::npos) << cut.Error();
  EXPECT_LT(cut.DecodeFitted(gif.data(), 3000, 20, 15), 0);
  // A PNG whose text chunk claims 800 MB in a file of 80 bytes is told cut
  // off from its chunk list, before libpng allocates and clears what it claims.
  std::vector<std::uint8_t> png;
  Image small;
  small.Create(4, 4);
  ASSERT_EQ(small.Encode(ImageFormat::Png, &png), 0);
  const std::uint8_t text[] = {0x30, 0x33, 0x00, 0x25, 't', 'E', 'X', 't', 'd', 'a', 't', 'e'};
  png.insert(png.begin() + 33, std::begin(text), std::end(text));  // after IHDR
  for (bool fitted : {false, true}) {
    Image claims;
    EXPECT_LT(fitted ? claims.DecodeFitted(png.data(), png.size(), 2, 2) : claims.Decode(png.data(), png.size()), 0);
    EXPECT_NE(claims.Error().find("ends before"), std::string::npos) << claims.Error();
  }
  // A GIF that ends after its frame without the trailer is read.
  std::vector<std::uint8_t> noTrailer(gif.begin(), gif.end() - 1);
  Image ended;
  EXPECT_EQ(ended.Decode(noTrailer.data(), noTrailer.size()), 0) << ended.Error();
  Image half;
  ASSERT_EQ(half.Decode(jpeg.data(), jpeg.size() / 2), 0) << half.Error();
  EXPECT_TRUE(half.Truncated());
  Image whole;
  ASSERT_EQ(whole.Decode(jpeg.data(), jpeg.size()), 0);
  EXPECT_FALSE(whole.Truncated());
}

// Animations whose frames reach past the screen's edge are read as browsers
// and ImageMagick show them: each frame clipped to the screen. Only a frame
// of more pixels than a picture may have is refused, from its descriptor,
// before giflib allocates it (a frame of 65535 x 12383 in a 5 x 3 screen
// made it ask for 811 megapixels); the reason names the frame and its size.
TEST_F(ImageTest, GifFramesReachingPastTheScreenAreClipped) {
  // ImageMagick's geometry is "-repage screen+left+top" of each frame. It
  // writes no frame past the screen's edge of the first: a screen made
  // smaller afterwards in the file's header puts every frame past it.
  struct Case {
    const char* name;
    const char* frames;  // convert's arguments between the program and the file
    int count;           // frames identify reads
    int width, height;   // the screen written into the header; 0: as convert wrote it
  };
  const Case cases[] = {
      {"later frame past the right and bottom edges",
       "-size 300x200 xc:red ( -size 200x150 xc:blue -repage 300x200+150+100 )", 2, 0, 0},
      {"later frame wholly outside", "-size 300x200 xc:red ( -size 50x40 xc:blue -repage 300x200+400+300 )", 2, 0, 0},
      {"every frame past the edges, the first too",
       "-size 300x200 xc:red ( -size 200x150 xc:blue -repage 300x200+150+100 )", 2, 250, 180},
      {"interlaced frame past the bottom edge",
       "-interlace GIF -size 300x200 xc:red ( -size 120x90 gradient:yellow-navy -repage 300x200+20+150 )", 2, 0, 0},
      {"frame past the edge then cleared to the background",
       "-size 300x200 xc:red -dispose Background ( -size 200x150 xc:blue -repage 300x200+150+100 ) "
       "-dispose None ( -size 20x20 xc:lime -repage 300x200+10+10 )",
       3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("frames.gif");
    std::string command = std::string(kConvert) + " " + c.frames + " '" + path + "'";
    for (size_t at = 0; (at = command.find_first_of("()", at)) != std::string::npos; at += 2) command.insert(at, "\\");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::uint8_t> data;
    {
      std::ifstream in(path, std::ios::binary);
      data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(data.size(), 10u);
    if (c.width > 0) {
      data[6] = std::uint8_t(c.width), data[7] = std::uint8_t(c.width >> 8);
      data[8] = std::uint8_t(c.height), data[9] = std::uint8_t(c.height >> 8);
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    // ImageMagick reads the frames where they were put
    ASSERT_EQ(Shell(std::string(kIdentify) + " '" + path + "' | wc -l"), std::to_string(c.count));
    const auto expected = CoalescedFrames(path, Path("coalesced"), c.count);
    ASSERT_EQ(expected.size(), size_t(c.count));

    Image img;
    ASSERT_EQ(img.Decode(data.data(), data.size()), 0) << img.Error();
    ASSERT_EQ(img.FrameCount(), c.count);
    EXPECT_EQ(img.Width(), c.width > 0 ? c.width : 300);
    EXPECT_EQ(img.Height(), c.height > 0 ? c.height : 200);
    for (int i = 0; i < c.count; ++i)
      EXPECT_EQ(FirstDifference(img.Frame(i), expected[size_t(i)]), "") << "frame " << i;

    // Read as a document page: the first frame, the others read to the end.
    Image page;
    ASSERT_EQ(page.DecodeFitted(data.data(), data.size(), img.Width(), img.Height()), 0) << page.Error();
    EXPECT_EQ(FirstDifference(page.Frame(0), expected[0]), "");
  }

  // Frames too large for any picture, by their descriptors alone.
  struct Refused {
    const char* name;
    std::uint8_t width[2], height[2];
    const char* told;
  };
  const Refused refused[] = {
      {"811 megapixels in a 5 x 3 screen", {0xFF, 0xFF}, {0x5F, 0x30}, "frame 1 of 65535 x 12383 pixels, too large"},
      {"wider than any picture", {0x01, 0x40}, {0x01, 0x00}, "frame 1 of 16385 x 1 pixels, too large"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    const std::uint8_t frame[] = {'G',        'I',        'F',         '8',         '9', 'a', 5, 0,    3, 0, 0x80, 0,
                                  0,          0xFF,       0xFF,        0xFF,        0,   0,   0, 0x2C, 0, 0, 0,    0,
                                  r.width[0], r.width[1], r.height[0], r.height[1], 0,   2,   2, 0x4C, 1, 0, 0x3B};
    Image whole, fitted;
    EXPECT_LT(whole.Decode(frame, sizeof frame), 0);
    EXPECT_NE(whole.Error().find(r.told), std::string::npos) << whole.Error();
    EXPECT_LT(fitted.DecodeFitted(frame, sizeof frame, 5, 3), 0);
    EXPECT_NE(fitted.Error().find(r.told), std::string::npos) << fitted.Error();
  }
}

}  // namespace
