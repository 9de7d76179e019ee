/*
 * Moves a document between file bytes and UTF-16 text. Reading takes the encoding from a
 * byte-order mark, else from a declaration or meta charset near the start, else from a UTF-8 test;
 * writing takes it from the document's mark flags, else the declaration, else UTF-8. Both rebuild
 * the results text with one record per step through CXmlDoc::AddResult. A write goes to a new
 * sibling file that is renamed over the target only after a full write and fsync.
 */
#include "app/XmlFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "app/CXmlDoc.h"
#include "app/Logging.h"
#include "app/XmlConverter.h"
#include "app/XmlScanner.h"
#include "platform/Text.h"

namespace {

struct Bom {
  std::string_view bytes;
  const char16_t* encoding;
  uint32_t flag;
};

// Matched in order against the first bytes on reading; on writing, the first of these flags set in
// the document flags picks the mark, so one mark at most is written.
constexpr Bom kBoms[] = {
    {"\xEF\xBB\xBF", u"UTF-8", xmldocflags::kUtf8Bom},
    {"\xFF\xFE", u"UTF-16LE", xmldocflags::kUtf16Le},
    {"\xFE\xFF", u"UTF-16BE", xmldocflags::kUtf16Be},
};

// The message is cut at its first line break and to at most 100 bytes; with no line break
// find_first_of gives npos, so the 100 limit applies.
void AddFileError(std::u16string& results, int err) {
  std::string msg = std::strerror(err);
  msg = msg.substr(0, std::min<size_t>(msg.find_first_of("\r\n"), 100));
  std::u16string wide = XmlConverter(u"UTF-8").ToUtf16(msg);
  CXmlDoc::AddResult(results, u"file_error", wide.c_str(), err, -1, xmlresult::kMsg | xmlresult::kN);
}

// A declared code page this system cannot convert: the file is refused with
// its reason rather than read or written as other text.
bool RefuseUnsupported(const XmlConverter& converter, std::u16string_view encoding, const char* operation,
                       std::u16string& results) {
  // Returns true when conversion may go on; otherwise records the name and code page and logs the
  // refusal.
  if (converter.Supported()) return true;
  const std::u16string name(encoding);
  CXmlDoc::AddResult(results, u"unsupported_encoding", name.c_str(), converter.CodePage(), -1,
                     xmlresult::kEncoding | xmlresult::kN);
  LOG4CPLUS_ERROR(AppLog(), "XML file not " << operation << ": its encoding \"" << platform::utf16_to_utf8(name)
                                            << "\" (code page " << converter.CodePage()
                                            << ") has no converter on this system");
  return false;
}

// Appends in 64 KiB chunks until read returns 0; an interrupted read is retried, and any other
// error returns false with errno left for the caller.
bool ReadAll(int fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// Loops over partial writes; a write of zero bytes counts as failure so the loop cannot spin.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool IEquals(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The token after "charset" "=" in a meta tag's content value.
std::u16string CharsetOf(std::u16string_view content) {
  // For "text/html; charset=GBK" the match at index 11 skips spaces and the "=", then takes "GBK"
  // up to a space, ";" or quote. A "charset" with no "=" after it is passed over and the search
  // goes on.
  for (size_t i = 0; i + 7 <= content.size(); ++i) {
    if (!IEquals(content.substr(i, 7), u"charset")) continue;
    size_t j = i + 7;
    while (j < content.size() && XmlScanner::IsSpace(content[j])) ++j;
    if (j >= content.size() || content[j] != u'=') continue;
    ++j;
    while (j < content.size() && XmlScanner::IsSpace(content[j])) ++j;
    size_t k = j;
    while (k < content.size() && !XmlScanner::IsSpace(content[k]) && content[k] != u';' && content[k] != u'"' &&
           content[k] != u'\'')
      ++k;
    return std::u16string(content.substr(j, k - j));
  }
  return {};
}

std::u16string Utf16FromUnits(std::string_view bytes, bool bigEndian) {
  // A trailing odd byte is dropped; in little-endian order the bytes 3C 00 give u'<'.
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
    text[i] = bigEndian ? static_cast<char16_t>(a << 8 | b) : static_cast<char16_t>(b << 8 | a);
  }
  return text;
}

std::string UnitsFromUtf16(std::u16string_view text, bool bigEndian) {
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    char hi = static_cast<char>(text[i] >> 8), lo = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i] = bigEndian ? hi : lo;
    bytes[2 * i + 1] = bigEndian ? lo : hi;
  }
  return bytes;
}

}  // namespace

std::u16string GetDeclaredEncoding(std::u16string_view text) {
  XmlScanner scanner(text, 0);
  XmlNode node;
  bool inHtml = false;
  // Only an "xml" instruction at offset 0 counts as a declaration. Otherwise the first element
  // must be html, after which meta tags with http-equiv Content-Type are searched for a content
  // charset until the end tag of head. A scan error or the end of text gives no encoding.
  for (;;) {
    int type = scanner.ParseNode(node);
    if (type == xmlnode::kEnd || type == xmlnode::kError) return {};
    std::u16string_view name;
    if (type == xmlnode::kElement || type == xmlnode::kEndTag || type == xmlnode::kProcessingInstruction)
      name = XmlScanner::TagName(text, node.start);
    if (type == xmlnode::kProcessingInstruction && node.start == 0 && IEquals(name, u"xml"))
      return std::u16string(AttributeValue(text, FindAttribute(text, node.start, u"encoding", true)));
    if (type == xmlnode::kEndTag && inHtml && IEquals(name, u"head")) return {};
    if (type != xmlnode::kElement) continue;
    if (!inHtml) {
      if (!IEquals(name, u"html")) return {};
      inHtml = true;
      continue;
    }
    if (!IEquals(name, u"meta")) continue;
    XmlAttributeSpot equiv = FindAttribute(text, node.start, u"http-equiv", true);
    XmlAttributeSpot content = FindAttribute(text, node.start, u"content", true);
    if (!equiv.found || !content.found || !IEquals(AttributeValue(text, equiv), u"Content-Type")) continue;
    std::u16string charset = CharsetOf(AttributeValue(text, content));
    if (!charset.empty()) return charset;
  }
}

bool ReadTextFile(const std::filesystem::path& path, std::u16string& text, std::u16string& results,
                  uint32_t& docFlags) {
  text.clear();
  results.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string bytes;
  // The error is recorded before close so that close cannot change the errno being reported.
  if (fd < 0 || !ReadAll(fd, bytes)) {
    AddFileError(results, errno);
    if (fd >= 0) close(fd);
    return false;
  }
  std::string_view rest = bytes;
  uint32_t mark = 0;
  std::u16string encoding;
  for (const Bom& bom : kBoms) {
    if (rest.substr(0, bom.bytes.size()) != bom.bytes) continue;
    mark = bom.flag;
    encoding = bom.encoding;
    rest.remove_prefix(bom.bytes.size());
    CXmlDoc::AddResult(results, u"bom");
    break;
  }
  bool utf16 = mark == xmldocflags::kUtf16Le || mark == xmldocflags::kUtf16Be;
  if (!mark) {
    // The head is decoded as UTF-8 only to find a declaration, so a sequence cut at byte 1024 does
    // no harm. Undeclared text that starts with "<" is taken as UTF-8.
    std::u16string head = XmlConverter(u"UTF-8").ToUtf16(rest.substr(0, 1024));
    encoding = GetDeclaredEncoding(head);
    if (encoding.empty() && !rest.empty() && rest[0] == '<') encoding = u"UTF-8";
  }
  // The length is in UTF-16 units for a UTF-16 mark and in bytes otherwise, counted before NULs
  // are removed.
  CXmlDoc::AddResult(results, u"read", encoding.c_str(), static_cast<int64_t>(utf16 ? rest.size() / 2 : rest.size()),
                     -1, xmlresult::kEncoding | xmlresult::kLength);

  if (utf16) {
    text = Utf16FromUnits(rest, mark == xmldocflags::kUtf16Be);
    size_t before = text.size();
    std::erase(text, u'\0');
    if (text.size() != before)
      CXmlDoc::AddResult(results, u"nulls_removed", nullptr, static_cast<int64_t>(before - text.size()), -1,
                         xmlresult::kCount);
    if (mark == xmldocflags::kUtf16Be) CXmlDoc::AddResult(results, u"endian_swap");
  } else {
    std::string data(rest);
    size_t before = data.size();
    std::erase(data, '\0');
    if (data.size() != before)
      CXmlDoc::AddResult(results, u"nulls_removed", nullptr, static_cast<int64_t>(before - data.size()), -1,
                         xmlresult::kCount);
    // When nothing named an encoding and the bytes fail the UTF-8 test, the name stays empty and
    // the converter uses the ANSI code page.
    if (encoding.empty() && !data.empty()) {
      if (IsValidUtf8(data)) {
        encoding = u"UTF-8";
        CXmlDoc::AddResult(results, u"read", encoding.c_str(), -1, -1, xmlresult::kEncoding | xmlresult::kModify);
      }
      CXmlDoc::AddResult(results, u"utf8_detection");
    }
    XmlConverter converter(encoding);
    if (!RefuseUnsupported(converter, encoding, "read", results)) {
      close(fd);
      return false;
    }
    if (!data.empty()) {
      text = converter.ToUtf16(data);
      CXmlDoc::AddResult(results, u"converted_to", u"UTF-16", static_cast<int64_t>(text.size()), -1,
                         xmlresult::kEncoding | xmlresult::kLength);
    }
  }
  // A failed close is recorded, but the read still succeeds.
  if (close(fd) != 0) AddFileError(results, errno);
  // Only the three mark bits are replaced, and they are cleared when no mark was found; other
  // document flags stay.
  docFlags = (docFlags & ~(xmldocflags::kUtf16Le | xmldocflags::kUtf8Bom | xmldocflags::kUtf16Be)) | mark;
  return true;
}

namespace {

// Creates a new file beside `target` for the replacement; -1 on failure.
int CreateSibling(const std::filesystem::path& target, unsigned mode, std::filesystem::path& created) {
  // A target /d/a.xml in process 42 gives "/d/.a.xml.tmp42-0" first. The atomic counter keeps
  // threads apart, and O_EXCL never reuses an existing file. Only EEXIST is retried, up to 100
  // times; other errors return -1 with errno set.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path dir = target.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + target.filename().string() + ".tmp" + std::to_string(getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
    created = dir.empty() ? std::filesystem::path(name) : dir / name;
    int fd = open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool ReplaceFile(const std::filesystem::path& path, std::string_view bytes, XmlWriteMode mode,
                 std::u16string& results) {
  std::filesystem::path temp;
  int fd = CreateSibling(path, mode.mode, temp);
  if (fd < 0) {
    AddFileError(results, errno);
    return false;
  }
  struct stat st {};
  bool ok = true;
  // A forced mode is imposed with fchmod, past the umask; otherwise an existing target's
  // permission bits are copied, and a new target keeps the mode given to open.
  if (mode.force)
    ok = fchmod(fd, mode.mode) == 0;
  else if (stat(path.c_str(), &st) == 0)
    ok = fchmod(fd, st.st_mode & 07777) == 0;
  // fsync before rename puts the bytes on disk before the name points at them; errno is saved next
  // because close may overwrite it.
  ok = ok && WriteAll(fd, bytes) && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // rename within the same folder swaps the file in one step; on any failure the temporary file is
  // removed and the first error is reported.
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    AddFileError(results, err);
  }
  return ok;
}

}  // namespace

bool WriteTextFile(const std::filesystem::path& path, std::u16string_view text, std::u16string& results,
                   uint32_t docFlags, XmlWriteMode mode) {
  results.clear();
  std::string bytes;
  std::u16string encoding;
  uint32_t mark = 0;
  // A UTF-8 mark still takes the converter path below with encoding UTF-8; only the UTF-16 marks
  // write raw units.
  for (const Bom& bom : kBoms) {
    if (!(docFlags & bom.flag)) continue;
    mark = bom.flag;
    encoding = bom.encoding;
    bytes = bom.bytes;
    CXmlDoc::AddResult(results, u"bom");
    break;
  }
  if (!mark) {
    encoding = GetDeclaredEncoding(text);
    if (encoding.empty()) encoding = u"UTF-8";
  }
  // The write record counts UTF-16 units for a UTF-16 mark, otherwise bytes of the converted body
  // without the mark.
  size_t length;
  if (mark == xmldocflags::kUtf16Le || mark == xmldocflags::kUtf16Be) {
    bytes += UnitsFromUtf16(text, mark == xmldocflags::kUtf16Be);
    if (mark == xmldocflags::kUtf16Be) CXmlDoc::AddResult(results, u"endian_swap");
    length = text.size();
  } else {
    XmlConverter converter(encoding);
    if (!RefuseUnsupported(converter, encoding, "written", results)) return false;
    std::string body = converter.FromUtf16(text);
    if (!text.empty())
      CXmlDoc::AddResult(results, u"converted_from", u"UTF-16", static_cast<int64_t>(text.size()), -1,
                         xmlresult::kEncoding | xmlresult::kLength);
    if (converter.Lost()) CXmlDoc::AddResult(results, u"conversion_loss");
    length = body.size();
    bytes += body;
  }
  if (!ReplaceFile(path, bytes, mode, results)) return false;
  CXmlDoc::AddResult(results, u"write", encoding.c_str(), static_cast<int64_t>(length), -1,
                     xmlresult::kEncoding | xmlresult::kLength);
  return true;
}

bool CXmlDoc::LoadFile(const std::filesystem::path& path) {
  if (!ReadTextFile(path, doc_, result_, docFlags_)) {
    // A failed load leaves an empty document with no elements; the file
    // error stays the only record.
    bool record = recordResults_;
    // recordResults_ is saved, cleared for the parse of the emptied text, then restored, so the
    // caller's setting outlives the call.
    recordResults_ = false;
    ParseDocument();
    recordResults_ = record;
    return false;
  }
  return ParseDocument();
}

bool CXmlDoc::SaveFile(const std::filesystem::path& path) {
  return WriteTextFile(path, doc_, result_, docFlags_, XmlWriteMode{fileMode_, forceFileMode_});
}
