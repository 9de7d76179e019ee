// Converting a 10-slide deck end to end (LibreOffice to PDF in its confined
// run, the pages as JPEG pictures, each named by its content), against the
// command line doing the same work: soffice --convert-to pdf, then pdftoppm
// writing the JPEG pages. Both are timed by the wall clock, alternately, in
// the same process; the ratio is ours over the command line's (goal: at most
// 1.3).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "module/DocumentManager/CFileOffice.h"
#include "module/DocumentManager/ToolRunner.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kSlides = 10;

// A deck of title-and-bullets slides with a coloured shape each.
std::string FlatDeck() {
  // Builds a flat ODF presentation, one XML file rather than a zipped package, that soffice can
  // open directly; the header gives every page a 25.4 x 19.05 cm layout and defines the fill and
  // text styles the slides use.
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:styles/>
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="25.4cm" fo:page-height="19.05cm"/></style:page-layout>
  <style:style style:name="shape" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#3a6fd8" draw:stroke="none"/></style:style>
  <style:style style:name="big" style:family="paragraph"><style:text-properties fo:font-size="32pt" fo:font-family="Carlito"/></style:style>
  <style:style style:name="body" style:family="paragraph"><style:text-properties fo:font-size="18pt" fo:font-family="Carlito"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation>
)";
  // Slides are numbered from 1, so each page's name and title differ: slide 3 is named s3 and
  // titled "Lesson part 3".
  for (int s = 1; s <= kSlides; ++s) {
    xml += "  <draw:page draw:name=\"s" + std::to_string(s) + "\" draw:master-page-name=\"Default\">";
    xml +=
        "<draw:frame svg:x=\"1.5cm\" svg:y=\"1cm\" svg:width=\"22cm\" svg:height=\"3cm\"><draw:text-box>"
        "<text:p text:style-name=\"big\">Lesson part " +
        std::to_string(s) + "</text:p></draw:text-box></draw:frame>";
    xml += "<draw:frame svg:x=\"1.5cm\" svg:y=\"4.5cm\" svg:width=\"14cm\" svg:height=\"12cm\"><draw:text-box>";
    // Six bullet paragraphs go into the second frame of each slide.
    for (int line = 1; line <= 6; ++line)
      xml += "<text:p text:style-name=\"body\">Point " + std::to_string(line) + ": what the class reads today</text:p>";
    xml += "</draw:text-box></draw:frame>";
    xml +=
        "<draw:ellipse draw:style-name=\"shape\" svg:x=\"16.5cm\" svg:y=\"6cm\" svg:width=\"7cm\" svg:height=\"7cm\"/>";
    xml += "</draw:page>\n";
  }
  // Closes the elements the header string opened, so soffice gets well-formed XML.
  xml += " </office:presentation></office:body>\n</office:document>\n";
  return xml;
}

// Names a page image by the MD5 digest of its bytes, 16 bytes written as 32 uppercase hex digits
// plus ".jpg"; two pages with identical bytes get the same name, so renaming the second replaces
// the first.
std::string Md5Name(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char digest[16];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
  static const char* hex = "0123456789ABCDEF";
  std::string name;
  for (unsigned char c : digest) {
    // Each byte gives two digits, high nibble first: 0x3A becomes "3A".
    name += hex[c >> 4];
    name += hex[c & 15];
  }
  return name + ".jpg";
}

// Holds the temporary folder, the deck both sides convert, and the empty "ours" and "peer" output
// folders.
struct Workspace {
  TempDir dir{"officebench"};
  std::string folder = dir.str() + "/";
  std::string deck;
  Workspace() {
    std::ofstream(folder + "deck.fodp") << FlatDeck();
    // Converts the flat deck to deck.pptx in a profile directory of its own ("maker"), apart from
    // the one CommandLine uses; success is judged only by deck.pptx existing, and without it the
    // run aborts.
    const auto made =
        DocumentManager::RunTool({"/usr/bin/soffice", "-env:UserInstallation=file://" + folder + "maker", "--headless",
                                  "--convert-to", "pptx", "--outdir", folder, folder + "deck.fodp"},
                                 std::chrono::seconds(120));
    deck = folder + "deck.pptx";
    if (!std::filesystem::exists(deck)) std::abort();
    std::filesystem::create_directories(folder + "ours");
    std::filesystem::create_directories(folder + "peer");
  }
};

double Ours(const Workspace& w) {
  const std::string work = w.folder + "ours/";
  // The deck is copied before the clock starts, so the copy is not timed and the converter reads a
  // file inside its own folder.
  std::filesystem::copy_file(w.deck, work + "deck.pptx", std::filesystem::copy_options::overwrite_existing);
  const auto t0 = std::chrono::steady_clock::now();
  {
    Document2Image::CFileMSPPT converter;
    int pages = 0;
    // The run aborts unless the converter opens the deck and reports exactly kSlides pages,
    // numbered from 1.
    if (!converter.Open(platform::utf8_to_utf16(work + "deck.pptx"), pages) || pages != kSlides) std::abort();
    for (int page = 1; page <= pages; ++page) {
      std::u16string image;
      if (!converter.ToImage(page, image)) std::abort();
      const std::string path = platform::utf16_to_utf8(image);
      // Hashing and renaming each picture is part of the timed work.
      std::filesystem::rename(path, work + Md5Name(path));
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Removing and recreating the folder happens after the time is taken, so each iteration starts
  // with an empty folder.
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  return seconds;
}

// Times soffice converting the deck to PDF, then pdftoppm writing 96 dpi JPEG pages whose names
// start with "slide".
double CommandLine(const Workspace& w) {
  const std::string work = w.folder + "peer/";
  const auto t0 = std::chrono::steady_clock::now();
  // The "peerprofile" directory persists between calls, so only the first call creates it.
  const auto pdf =
      DocumentManager::RunTool({"/usr/bin/soffice", "-env:UserInstallation=file://" + w.folder + "peerprofile",
                                "--headless", "--convert-to", "pdf", "--outdir", work, w.deck},
                               std::chrono::seconds(120));
  const auto pages = DocumentManager::RunTool(
      {"/usr/bin/pdftoppm", "-r", "96", "-jpeg", work + "deck.pdf", work + "slide"}, std::chrono::seconds(120));
  // The clock stops before the result is checked; only a pdftoppm failure aborts.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!pages.ok()) std::abort();
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  return seconds;
}

void BM_OfficeDeckToPageImages(benchmark::State& state) {
  Workspace w;
  // Its time is thrown away.
  CommandLine(w);  // the command line's profile is made once, as a user's would be
  double ours = 0, peer = 0;
  // Each iteration times the command line first and then ours; only ours becomes the iteration
  // time.
  for (auto _ : state) {
    peer += CommandLine(w);
    const double o = Ours(w);
    ours += o;
    state.SetIterationTime(o);
  }
  state.counters["ours_ms"] = ours * 1000 / double(state.iterations());
  state.counters["cmdline_ms"] = peer * 1000 / double(state.iterations());
  // Ratio of summed times, not a mean of per-iteration ratios: 6 s ours over 5 s for the command
  // line gives 1.2.
  state.counters["office_vs_cmdline"] = ours / peer;
}
// Five iterations on manual time, so the reported time is that of Ours alone.
BENCHMARK(BM_OfficeDeckToPageImages)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
