#pragma once
// What pdfinfo says of a document, read from its output: the page count and
// the size of each page it lists. The output describes an untrusted PDF
// (its page count, its boxes), so nothing is sized by it beyond a bound.
#include <string>
#include <utility>
#include <vector>

namespace DocumentManager {

// The page count pdfinfo gives ("Pages: N"; -1 without one), and the size in
// points of each page it lists ("Page N size: W x H") into `points`, one
// entry a page ({0, 0} unlisted). A count above `mostPages` is given as it
// is (INT_MAX for one beyond any int), and then no sizes are kept.
int ReadPdfInfo(const std::string& output, int mostPages, std::vector<std::pair<double, double>>& points);

}  // namespace DocumentManager
