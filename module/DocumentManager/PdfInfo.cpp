/*
 * Reads pdfinfo's text output line by line and keeps two things: the page count from a "Pages:"
 * line and the width and height from each "Page N size: W x H" line. Small helpers consume a
 * string_view from its front, so each parse step leaves the line positioned after what it matched.
 * The sizes vector is sized only from a count within the caller's bound. Any line it cannot parse
 * is skipped rather than failing the whole read.
 */
#include "module/DocumentManager/PdfInfo.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace DocumentManager {
namespace {

void SkipBlanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

bool Take(std::string_view& s, std::string_view word) {
  if (s.substr(0, word.size()) != word) return false;
  s.remove_prefix(word.size());
  return true;
}

// A whole number of decimal digits: INT_MAX for one beyond any int, -1 for
// none.
long long Count(std::string_view& s) {
  SkipBlanks(s);
  size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == 0) return -1;
  long long value = 0;
  // from_chars into long long fails with out-of-range for a digit run such as twenty nines; that
  // case and any value above INT_MAX both come back as INT_MAX, and the digits are consumed either
  // way.
  const auto [end, error] = std::from_chars(s.data(), s.data() + n, value);
  s.remove_prefix(n);
  if (error != std::errc() || value > INT_MAX) return INT_MAX;
  return value;
}

// A length in points: a finite number above 0, else 0.
double Points(std::string_view& s) {
  SkipBlanks(s);
  // The copy gives strtod a NUL-terminated buffer, which a string_view does not guarantee, and the
  // 64-character cap bounds the copy.
  const std::string text(s.substr(0, 64));
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // When strtod parses nothing, end equals the start of the copy, so nothing is consumed; "inf",
  // "nan" and negative numbers are consumed but then give 0.
  s.remove_prefix(static_cast<size_t>(end - text.c_str()));
  return std::isfinite(value) && value > 0 ? value : 0.0;
}

}  // namespace

int ReadPdfInfo(const std::string& output, int mostPages, std::vector<std::pair<double, double>>& points) {
  points.clear();
  int pages = -1;
  for (size_t at = 0; at < output.size();) {
    // The last line may lack a newline; find then returns npos, and min keeps the view inside the
    // string.
    const size_t end = std::min(output.find('\n', at), output.size());
    std::string_view line(output.data() + at, end - at);
    at = end + 1;
    // "Pages:" must be tested before "Page", since a "Page" prefix would match it too.
    if (Take(line, "Pages:")) {
      const long long n = Count(line);
      if (n < 0) continue;
      pages = static_cast<int>(n);
      points.clear();
      // Over the bound, points stays empty, so every later Page line fails the range check below.
      if (pages <= mostPages) points.assign(static_cast<size_t>(pages), {0.0, 0.0});
    } else if (Take(line, "Page")) {
      const long long n = Count(line);
      SkipBlanks(line);
      // N is 1-based and must fall inside the listed count; for "Page 3 size: 612 x 792 pts",
      // entry 2 becomes {612, 792}, and the trailing " pts" is ignored.
      if (n < 1 || n > static_cast<long long>(points.size()) || !Take(line, "size:")) continue;
      const double w = Points(line);
      SkipBlanks(line);
      if (!Take(line, "x")) continue;
      const double h = Points(line);
      if (w > 0 && h > 0) points[static_cast<size_t>(n - 1)] = {w, h};
    }
  }
  return pages;
}

}  // namespace DocumentManager
