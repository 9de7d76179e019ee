/*
 * Splits the folder prefix off a path ("a/b/c.pdf" gives "a/b/", a bare name gives an empty
 * string) and builds page image names inside the output folder.
 */
#include "module/DocumentManager/CFileBase.h"

#include <cstdio>

#include "platform/Clock.h"
#include "platform/Text.h"

namespace Document2Image {

std::u16string CFileBase::FolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::u16string CFileBase::MakeImageName(int page, const char* extension) const {
  char tail[64];
  // For page 7 and "gif" this gives the output folder plus page007_<ticks>.gif, where ticks is the
  // 32-bit millisecond counter cast to int.
  std::snprintf(tail, sizeof tail, "page%03d_%d.%s", page, static_cast<int>(platform::tick_ms32()), extension);
  return outputFolder_ + platform::utf8_to_utf16(tail);
}

}  // namespace Document2Image
