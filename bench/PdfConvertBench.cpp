// Converting a 20-page PDF into page images named by their content, against
// pdftoppm alone rendering the same pages at the same resolution in one run.
// Both are timed by the wall clock, alternately, in the same process; the
// ratio is ours over pdftoppm's (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "module/DocumentManager/CFilePDF.h"
#include "module/DocumentManager/ToolRunner.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

namespace {

// Ours aborts unless the converter reports this many pages, and pdftoppm is told to render pages 1
// to this number.
constexpr int kPages = 20;

// A page of a typical handout: a title, paragraphs of text, a coloured
// chart and a photo-like colour field.
void MakePdf(const std::string& path) {
  // Every page is 612 x 792 points.
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 612, 792);
  cairo_t* cr = cairo_create(pdf);
  // A 160 x 120 colour field is built once and painted on every page.
  cairo_surface_t* field = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 160, 120);
  // Cairo requires a flush before the pixel data is written directly and mark_dirty afterwards.
  cairo_surface_flush(field);
  unsigned char* data = cairo_image_surface_get_data(field);
  const int stride = cairo_image_surface_get_stride(field);
  // Each pixel packs red from x (0 to 253 across the 160 columns), green as y*2 (up to 238) and
  // blue as the low byte of x*y; RGB24 ignores the top byte.
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      reinterpret_cast<uint32_t*>(data + y * stride)[x] =
          (uint32_t(x * 255 / 160) << 16) | (uint32_t(y * 2) << 8) | uint32_t((x * y) & 0xFF);
  cairo_surface_mark_dirty(field);
  // Each cairo_show_page ends a page and starts the next on the same context, so the loop yields
  // kPages pages.
  for (int page = 0; page < kPages; ++page) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 24);
    cairo_set_source_rgb(cr, 0.1, 0.2, 0.6);
    cairo_move_to(cr, 50, 60);
    const std::string title = "Lesson " + std::to_string(page + 1);
    cairo_show_text(cr, title.c_str());
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int line = 0; line < 30; ++line) {
      cairo_move_to(cr, 50, 100 + line * 15);
      cairo_show_text(cr, "The quick brown fox jumps over the lazy dog, then studies geometry.");
    }
    for (int bar = 0; bar < 6; ++bar) {
      cairo_set_source_rgb(cr, 0.2 + bar * 0.1, 0.5, 0.9 - bar * 0.1);
      cairo_rectangle(cr, 60 + bar * 40, 720 - bar * 20, 30, 20 + bar * 20);
      cairo_fill(cr);
    }
    cairo_set_source_surface(cr, field, 380, 560);
    cairo_paint(cr);
    cairo_show_page(cr);
  }
  cairo_surface_destroy(field);
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  cairo_surface_destroy(pdf);
}

// Same content naming as the deck benchmark, but with a ".gif" suffix, which the cleanup in Ours
// relies on.
std::string Md5Name(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char digest[16];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
  static const char* hex = "0123456789ABCDEF";
  std::string name;
  for (unsigned char c : digest) {
    name += hex[c >> 4];
    name += hex[c & 15];
  }
  return name + ".gif";
}

struct Workspace {
  TempDir dir{"pdfbench"};
  std::string folder = dir.str() + "/";
  std::string pdf = folder + "handout.pdf";
  Workspace() { MakePdf(pdf); }
};

// The timed span covers opening, converting, hashing and renaming; the converter lives to the
// function's end, so its destruction is not timed.
double Ours(const Workspace& w) {
  const auto t0 = std::chrono::steady_clock::now();
  Document2Image::CFilePDF converter;
  int pages = 0;
  if (!converter.Open(platform::utf8_to_utf16(w.pdf), pages) || pages != kPages) std::abort();
  for (int page = 1; page <= pages; ++page) {
    std::u16string image;
    if (!converter.ToImage(page, image)) std::abort();
    const std::string path = platform::utf16_to_utf8(image);
    const std::string named = w.folder + Md5Name(path);
    std::filesystem::rename(path, named);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Deletes every .gif in the workspace after timing, leaving handout.pdf for the next iteration.
  for (const auto& e : std::filesystem::directory_iterator(w.folder))
    if (e.path().extension() == ".gif") std::filesystem::remove(e.path());
  return seconds;
}

// One pdftoppm run at 72 dpi for pages 1 to kPages, writing files prefixed "peer" in its default
// PPM format.
double Pdftoppm(const Workspace& w) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto run = DocumentManager::RunTool(
      {"/usr/bin/pdftoppm", "-r", "72", "-f", "1", "-l", std::to_string(kPages), w.pdf, w.folder + "peer"},
      std::chrono::seconds(120));
  // The clock stops before the run's result is checked; the .ppm pages are deleted afterwards.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!run.ok()) std::abort();
  for (const auto& e : std::filesystem::directory_iterator(w.folder))
    if (e.path().extension() == ".ppm") std::filesystem::remove(e.path());
  return seconds;
}

// No untimed warm-up runs here: pdftoppm goes first in every iteration, and the counters hold
// per-iteration means in ms plus the ratio of the summed times.
void BM_PdfToPageImages(benchmark::State& state) {
  Workspace w;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    peer += Pdftoppm(w);
    const double o = Ours(w);
    ours += o;
    state.SetIterationTime(o);
  }
  state.counters["ours_ms"] = ours * 1000 / double(state.iterations());
  state.counters["pdftoppm_ms"] = peer * 1000 / double(state.iterations());
  state.counters["pdf_vs_pdftoppm"] = ours / peer;
}
BENCHMARK(BM_PdfToPageImages)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
