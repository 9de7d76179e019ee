#pragma once
// Documents the process tests share on the board: a PDF made by Python's
// standard library, a two-slide deck for LibreOffice, and their page counts
// as pdfinfo reads them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../program/ProgramProcess.h"

// The page count of a PDF as pdfinfo reads it; 0 when it cannot.
inline int PdfPages(const fs::path& pdf) {
  const std::string info = Shell("pdfinfo '" + pdf.string() + "' 2>/dev/null");
  const size_t at = info.find("Pages:");
  int pages = 0;
  if (at == std::string::npos || std::sscanf(info.c_str() + at, "Pages: %d", &pages) != 1) return 0;
  return pages;
}

// A small PDF of `pages` pages, each a white page with a blue block placed
// by its number, written by Python's standard library alone. With `side`,
// a poster: pages of `side` x `side` points, each with its blocks in its
// top-left corner (the part a board shows first), a red one placed by its
// number.
inline bool MakePdf(const fs::path& path, int pages, int side = 0) {
  const std::string script = R"PY(
import sys
path, n, side = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
objs = []
kids = " ".join("%d 0 R" % (3 + 2 * i) for i in range(n))
objs.append("<< /Type /Catalog /Pages 2 0 R >>")
objs.append("<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, n))
for i in range(n):
    if side:
        w = h = side
        body = "0.85 0.2 0.1 rg %d %d 600 900 re f 0.1 0.3 0.8 rg %d %d 300 300 re f" % (
            400 + 1000 * i, side - 1400, side - 2000, 1000)
    else:
        w, h = 640, 480
        body = "0.18 0.5 0.82 rg %d 300 160 120 re f" % (40 + 200 * i)
    objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R >>" % (w, h, 4 + 2 * i))
    objs.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(body), body))
out = b"%PDF-1.4\n"
offsets = []
for k, o in enumerate(objs):
    offsets.append(len(out))
    out += ("%d 0 obj\n%s\nendobj\n" % (k + 1, o)).encode()
xref = len(out)
out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)).encode()
for off in offsets:
    out += ("%010d 00000 n \n" % off).encode()
out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)).encode()
open(path, "wb").write(out)
)PY";
  WriteFile(path.parent_path() / "makepdf.py", script);
  return std::system(("/usr/bin/python3 '" + (path.parent_path() / "makepdf.py").string() + "' '" + path.string() +
                      "' " + std::to_string(pages) + " " + std::to_string(side))
                         .c_str()) == 0;
}

// Two slides, made into a .pptx by LibreOffice itself.
inline constexpr const char* kDeck = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="25.4cm" fo:page-height="19.05cm" fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm"/></style:page-layout>
  <style:style style:name="blue" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#2f80d1" draw:stroke="none"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation>
  <draw:page draw:name="one" draw:master-page-name="Default"><draw:rect draw:style-name="blue" svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="6cm"/></draw:page>
  <draw:page draw:name="two" draw:master-page-name="Default"><draw:rect draw:style-name="blue" svg:x="12cm" svg:y="10cm" svg:width="10cm" svg:height="6cm"/></draw:page>
 </office:presentation></office:body>
</office:document>
)";

// The page count a PDF made by LibreOffice from `file` has, as pdfinfo
// reads it; 0 when LibreOffice failed.
inline int OfficePages(const fs::path& file, const fs::path& work) {
  const std::string profile = "file://" + (work / "profile").string();
  Shell("cd '" + work.string() + "' && HOME='" + work.string() + "' soffice -env:UserInstallation=" + profile +
        " --headless --convert-to pdf --outdir '" + (work / "pdf").string() + "' '" + file.string() +
        "' >/dev/null 2>&1");
  return PdfPages((work / "pdf" / (file.stem().string() + ".pdf")).string());
}
