#include "module/DocumentManager/CFileConverter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/Logging.h"
#include "module/DocumentManager/CFileOffice.h"
#include "module/DocumentManager/CFilePDF.h"
#include "module/DocumentManager/CFileTxt.h"
#include "module/DocumentManager/CFileImage.h"
#include "module/DocumentManager/DocsLog.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/appdata.h"

namespace DocumentManager {
namespace {

std::string Native(const std::u16string& path) { return platform::native_path(platform::utf16_to_utf8(path)); }

bool IsFile(const std::u16string& path) {
  struct stat st {};
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct TypeRow {
  const char16_t* extension;
  int type;
};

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
  converter_.reset();
  if (!privateFolder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(Native(privateFolder_), ec);
  }
}

void CFileConverter::SetWorkFolder(const std::u16string& folder) {
  workFolder_ = folder.empty() ? platform::utf8_to_utf16(platform::data_dir() + "temp/") : folder;
  if (workFolder_.back() != u'/' && workFolder_.back() != u'\\') workFolder_ += u'/';
}

int CFileConverter::GetFileType(const std::u16string& path) {
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos) return FILE_TYPE_NONE;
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
  if (fileType_ == FILE_TYPE_EXCEL) {
    const size_t dot = name.rfind(u'.');
    name = name.substr(0, dot) + u"-copy.xls";
  }
  copy = privateFolder_ + name;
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

bool CFileConverter::Open(const std::u16string& source, int& pageCount) {
  if (!IsFile(source)) {
    LOG4CPLUS_WARN(DocsLog(), "cannot open " << Native(source) << ": no such file");
    return false;
  }
  converter_.reset();
  fileType_ = GetFileType(source);
  if (fileType_ == FILE_TYPE_NONE) {
    LOG4CPLUS_WARN(DocsLog(), "cannot open " << Native(source) << ": not a supported type");
    return false;
  }
  if (!MakeWorkCopy(source, workCopy_)) return false;
  if (!CreateConverter(fileType_)) return false;
  if (converter_->Open(workCopy_, pageCount) == 0) {
    LOG4CPLUS_WARN(DocsLog(), "cannot open " << Native(source) << ": the converter refused it");
    return false;
  }
  return true;
}

bool CFileConverter::ToImage(int page, std::u16string& image) {
  return converter_ && converter_->ToImage(page, image) != 0;
}

}  // namespace DocumentManager
