/*
 * Open checks the source with stat, takes its type from the extension, copies it into a mkdtemp
 * folder under the work folder and hands that copy to a newly made converter of its type. ToImage
 * then asks that converter for a page and shrinks any image the image service would refuse. The
 * converters shown take the folder of the file they open as their output folder, so their page
 * images land in the private folder too. Findings made before a converter exists are kept in
 * failure_ and failureDetail_, and they take precedence over the converter's own in FailureCode
 * and FailureDetail.
 */
#include "module/DocumentManager/CFileConverter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/Logging.h"
#include "module/DocumentManager/CFileOffice.h"
#include "module/DocumentManager/CFilePDF.h"
#include "module/DocumentManager/CFileTxt.h"
#include "module/DocumentManager/CFileImage.h"
#include "module/DocumentManager/ConvertFailure.h"
#include "module/DocumentManager/DocsLog.h"
#include "module/DocumentManager/PageImage.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/appdata.h"

namespace DocumentManager {
namespace {

std::string Native(const std::u16string& path) { return platform::native_path(path); }

// stat follows symbolic links, so a link to a regular file counts as a file; a missing path fails
// the stat and gives false.
bool IsFile(const std::u16string& path) {
  struct stat st {};
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What a file begins with, for telling what it really is.
std::vector<std::uint8_t> Head(const std::string& path) {
  // At most 64 bytes. A file that cannot be opened, or is shorter, gives a shorter vector,
  // possibly empty, sized by what fread returned.
  std::vector<std::uint8_t> head(64);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  const size_t got = f ? std::fread(head.data(), 1, head.size(), f) : 0;
  if (f) std::fclose(f);
  head.resize(got);
  return head;
}

struct TypeRow {
  const char16_t* extension;
  int type;
};

// GetFileType matches each row against the lowercased extension, dot included. .jpg shares the GIF
// converter.
constexpr TypeRow kTypes[] = {
    {u".ppt", FILE_TYPE_PPT},  {u".pptx", FILE_TYPE_PPT},  {u".pot", FILE_TYPE_PPT},   {u".pps", FILE_TYPE_PPT},
    {u".doc", FILE_TYPE_WORD}, {u".docx", FILE_TYPE_WORD}, {u".xls", FILE_TYPE_EXCEL}, {u".xlsx", FILE_TYPE_EXCEL},
    {u".pdf", FILE_TYPE_PDF},  {u".txt", FILE_TYPE_TEXT},  {u".bat", FILE_TYPE_TEXT},  {u".ini", FILE_TYPE_TEXT},
    {u".h", FILE_TYPE_TEXT},   {u".cpp", FILE_TYPE_TEXT},  {u".gif", FILE_TYPE_GIF},   {u".jpg", FILE_TYPE_JPG},
    {u".bmp", FILE_TYPE_BMP},
};

}  // namespace

CFileConverter::CFileConverter() = default;

CFileConverter::~CFileConverter() {
  // The converter is destroyed, and so closed, first: its Close may remove files inside the
  // private folder, which must still exist then.
  converter_.reset();
  if (!privateFolder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(Native(privateFolder_), ec);
  }
}

void CFileConverter::SetWorkFolder(const std::u16string& folder) {
  // A trailing separator is ensured so that names can be appended directly: "/srv/conv" becomes
  // "/srv/conv/".
  workFolder_ = folder.empty() ? platform::utf8_to_utf16(platform::data_dir() + "temp/") : folder;
  if (workFolder_.back() != u'/' && workFolder_.back() != u'\\') workFolder_ += u'/';
}

int CFileConverter::GetFileType(const std::u16string& path) {
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos) return FILE_TYPE_NONE;
  // The last dot anywhere in the path starts the extension, so "dir.v2/readme" yields
  // ".v2/readme", which matches no row and gives FILE_TYPE_NONE. Only ASCII capitals are folded:
  // "Deck.PPTX" becomes ".pptx", so FILE_TYPE_PPT.
  std::u16string extension = path.substr(dot);
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  for (const TypeRow& row : kTypes)
    if (extension == row.extension) return row.type;
  return FILE_TYPE_NONE;
}

bool CFileConverter::MakePrivateFolder() {
  if (!privateFolder_.empty()) return true;
  const std::string base = Native(workFolder_);
  if (platform::make_directories(base) != 0) {
    LOG4CPLUS_WARN(DocsLog(), "cannot create the work folder " << base << ": " << std::strerror(errno));
    return false;
  }
  std::string templ = base + "convert-XXXXXX";
  // mkdtemp replaces the six X's in place with a unique name and creates the folder with mode
  // 0700; on failure errno tells why.
  if (::mkdtemp(templ.data()) == nullptr) {
    LOG4CPLUS_WARN(DocsLog(), "cannot create a folder in " << base << ": " << std::strerror(errno));
    return false;
  }
  privateFolder_ = platform::utf8_to_utf16(templ + "/");
  return true;
}

bool CFileConverter::MakeWorkCopy(const std::u16string& source, std::u16string& copy) {
  if (!IsFile(source) || workFolder_.empty()) return false;
  if (!MakePrivateFolder()) return false;
  const size_t slash = source.find_last_of(u"\\/");
  std::u16string name = slash == std::u16string::npos ? source : source.substr(slash + 1);
  // A workbook is always copied under an .xls name: "Budget.xlsx" becomes "Budget-copy.xls", and a
  // name without a dot keeps all of it before the suffix.
  if (fileType_ == FILE_TYPE_EXCEL) {
    const size_t dot = name.rfind(u'.');
    name = name.substr(0, dot) + u"-copy.xls";
  }
  // The copy's name is readable text, whatever the encoding of the user's
  // name: the converters and their helper programs take it as UTF-8.
  copy = privateFolder_ + platform::readable_path(name);
  std::error_code ec;
  std::filesystem::copy_file(Native(source), Native(copy), std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    // A stale copy from an earlier open must never be converted instead.
    LOG4CPLUS_WARN(DocsLog(), "cannot copy " << Native(source) << ": " << ec.message());
    std::filesystem::remove(Native(copy), ec);
    return false;
  }
  return true;
}

bool CFileConverter::CreateConverter(int type) {
  // Any previous converter is destroyed, and so closed, before the new one is chosen, even when no
  // type matches.
  converter_.reset();
  switch (type) {
    case FILE_TYPE_PPT:
    case FILE_TYPE_WORD:
    case FILE_TYPE_EXCEL: {
      std::unique_ptr<Document2Image::CFileOffice> office;
      if (type == FILE_TYPE_PPT)
        office = std::make_unique<Document2Image::CFileMSPPT>();
      else if (type == FILE_TYPE_WORD)
        office = std::make_unique<Document2Image::CFileMSWord>();
      else
        office = std::make_unique<Document2Image::CFileMSExcel>();
      office->SetStopFlag(stop_);
      converter_ = std::move(office);
      break;
    }
    case FILE_TYPE_PDF:
      converter_ = std::make_unique<Document2Image::CFilePDF>();
      break;
    case FILE_TYPE_TEXT:
      converter_ = std::make_unique<Document2Image::CFileTxt>();
      break;
    case FILE_TYPE_GIF:
    case FILE_TYPE_JPG:
      converter_ = std::make_unique<Document2Image::CFileGIF>();
      break;
    case FILE_TYPE_BMP:
      converter_ = std::make_unique<Document2Image::CFileBmp>();
      break;
    default:
      LOG4CPLUS_WARN(DocsLog(), "no converter for document type " << type);
      return false;
  }
  return true;
}

// Returns false so that callers can write return Fail(...). The log shows the path in readable
// form, while the detail is kept for FailureDetail.
bool CFileConverter::Fail(int code, const std::u16string& detail, const std::string& why, const std::u16string& path) {
  failure_ = code;
  failureDetail_ = detail;
  LOG4CPLUS_WARN(DocsLog(), "cannot open " << platform::utf16_to_utf8(platform::readable_path(path)) << ": " << why);
  return false;
}

bool CFileConverter::Open(const std::u16string& source, int& pageCount) {
  // The previous result and converter are dropped first, so a failed Open leaves no converter and
  // ToImage then returns false.
  failure_ = CONVERT_OK;
  failureDetail_.clear();
  converter_.reset();
  const std::string native = Native(source);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) {
    // errno is saved before anything else can change it. A missing file gets its own message; any
    // other error gets its system text.
    const int error = errno;
    return Fail(
        CONVERT_FILE_UNREADABLE,
        error == ENOENT ? u"找不到这个文件，它可能已被移动或删除" : platform::utf8_to_utf16(std::strerror(error)),
        std::strerror(error), source);
  }
  if (!S_ISREG(st.st_mode)) return Fail(CONVERT_FILE_UNREADABLE, u"它不是一个文件", "not a regular file", source);
  fileType_ = GetFileType(source);
  // This is checked before the type, so an empty file of any extension, known or not, reports
  // CONVERT_FILE_EMPTY.
  if (st.st_size == 0) return Fail(CONVERT_FILE_EMPTY, {}, "the file is empty", source);
  if (fileType_ == FILE_TYPE_NONE) {
    const size_t dot = source.rfind(u'.'), slash = source.find_last_of(u"/\\");
    // The dot must lie after the last separator: "/tmp/a.b/readme" counts as having no extension.
    const bool named = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
    // The first 64 bytes let DescribeContent add what the content looks like; an empty description
    // leaves the detail at the extension alone.
    const std::vector<std::uint8_t> head = Head(native);
    const std::u16string content = DescribeContent(head.data(), head.size());
    std::u16string detail = named ? u"扩展名为 " + source.substr(dot) + u" 的文件" : u"没有扩展名的文件";
    if (!content.empty()) detail += u"，内容是" + content;
    return Fail(CONVERT_TYPE_UNSUPPORTED, detail, "not a supported type", source);
  }
  if (!MakeWorkCopy(source, workCopy_))
    return Fail(CONVERT_FILE_UNREADABLE, u"无法复制到转换用的文件夹", "no work copy", source);
  if (!CreateConverter(fileType_)) return false;
  // A refusal here leaves failure_ at CONVERT_OK, so FailureCode and FailureDetail report the
  // converter's own findings.
  if (converter_->Open(workCopy_, pageCount) == 0) {
    LOG4CPLUS_WARN(DocsLog(), "cannot open " << platform::utf16_to_utf8(platform::readable_path(source))
                                             << ": the converter refused it");
    return false;
  }
  return true;
}

int CFileConverter::FailureCode() const {
  if (failure_ != CONVERT_OK) return failure_;
  return converter_ ? converter_->FailureCode() : CONVERT_OK;
}

std::u16string CFileConverter::FailureDetail() const {
  if (failure_ != CONVERT_OK) return failureDetail_;
  return converter_ ? converter_->FailureDetail() : std::u16string();
}

bool CFileConverter::ToImage(int page, std::u16string& image) {
  if (!converter_ || converter_->ToImage(page, image) == 0) return false;
  // Whatever made the page, the image service takes no image over its
  // limit: a page over it is made to fit here, before it is placed.
  std::string path = Native(image), done, error;
  // FitPageImageFile may rewrite the file and change path. A non-empty done says it did, and then
  // image takes the new path; a false return fills error.
  if (!FitPageImageFile(path, done, error)) {
    LOG4CPLUS_WARN(DocsLog(), "page " << page << ": " << error);
    return false;
  }
  if (!done.empty()) {
    LOG4CPLUS_INFO(DocsLog(), "page " << page << " image " << path << ": " << done);
    image = platform::path_to_utf16(path);
  }
  return true;
}

}  // namespace DocumentManager
