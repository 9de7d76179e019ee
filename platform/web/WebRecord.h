#pragma once
// The records the program and the web helper (lumora-web) exchange over
// their socket pair. Each record is a 4-byte little-endian length and that
// many bytes: kind, view id, flags, a rectangle or size, an X window id and
// two texts. Both sides decode what the other wrote as outside bytes: a
// record that does not hold together ends the connection.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class WebKind : std::uint8_t {
  // commands, program to helper
  kCreate = 1,    // window, text: intercepted schemes joined by "\n"
  kNavigate = 2,  // text: address
  kBack = 3,
  kForward = 4,
  kStop = 5,
  kReload = 6,
  kResize = 7,  // width, height
  kShow = 8,
  kHide = 9,
  kDestroy = 10,
  // events, helper to program
  kIntercepted = 64,       // text: address; flags: kWebLinkClick, kWebUserGesture, kWebMainFrame
  kNavigateComplete = 65,  // text: address
  kDocumentComplete = 66,  // text: address
  kLoadFailed = 67,        // text: address, text2: reason
  kCommandState = 68,      // flags: kWebCanGoBack, kWebCanGoForward
  kNewWindow = 69,         // text: address; flags: kWebUserGesture, kWebFirst
  kTitle = 70,             // text: title
};

inline constexpr std::uint32_t kWebLinkClick = 1;
inline constexpr std::uint32_t kWebUserGesture = 2;
inline constexpr std::uint32_t kWebMainFrame = 4;
inline constexpr std::uint32_t kWebFirst = 8;
inline constexpr std::uint32_t kWebCanGoBack = 16;
inline constexpr std::uint32_t kWebCanGoForward = 32;

// Longest record accepted; an address longer than this is no address.
inline constexpr std::size_t kMaxWebRecord = 1u << 20;

struct WebRecord {
  WebKind kind = WebKind::kNavigate;
  std::uint32_t view = 0;
  std::uint32_t flags = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint64_t window = 0;
  std::string text;
  std::string text2;
  bool operator==(const WebRecord&) const = default;
};

bool IsKnownWebKind(std::uint8_t kind);

// Appends the framed record; false (nothing appended) when its texts do not
// fit in one record.
bool EncodeWebRecord(const WebRecord& record, std::string& out);

// Collects bytes as they arrive and hands out whole records.
class WebRecordReader {
 public:
  enum class Result { kRecord, kNeedMore, kBad };
  void Feed(const char* data, std::size_t size) { buffer_.append(data, size); }
  // The next record, or kNeedMore, or kBad (with the reason) once the stream
  // is broken; it stays broken.
  Result Next(WebRecord& record);
  const std::string& Error() const { return error_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  std::string error_;
};

// True when the address's scheme (the text before its first ":", compared
// without regard to case, as the engine lower-cases it) is one of `schemes`.
// Entries with kWebFollowedLinkMark never match here.
bool IsInterceptedScheme(std::string_view address, const std::vector<std::string>& schemes);

// A scheme entry that starts with this mark stands for the links of that
// scheme the user follows in the main frame: the view's own navigations,
// scripts, redirects and frames load as usual.
inline constexpr char kWebFollowedLinkMark = '@';
// Whether a navigation with the kWeb* `flags` (kWebLinkClick, kWebMainFrame)
// is intercepted: its scheme is a plain entry of `schemes`, or a marked one
// and the navigation is a followed link of the main frame.
bool IsInterceptedNavigation(std::string_view address, const std::vector<std::string>& schemes, std::uint32_t flags);
std::vector<std::string> SplitSchemes(std::string_view joined);

}  // namespace platform
