#pragma once
// The converter front: decides a document's type from its extension, copies
// it into a private folder under the work folder and hands the copy to the
// converter of its type. One front converts one document; the private
// folder, with the work copy and whatever page images were not moved away,
// is removed with the front.
#include <memory>
#include <string>

#include "module/DocumentManager/CFileBase.h"
#include "module/DocumentManager/IConverterFront.h"

namespace DocumentManager {

enum : int {
  FILE_TYPE_NONE = 0,
  FILE_TYPE_PPT = 1,
  FILE_TYPE_WORD = 2,
  FILE_TYPE_EXCEL = 3,
  FILE_TYPE_PDF = 5,
  FILE_TYPE_TEXT = 6,
  FILE_TYPE_GIF = 8,
  FILE_TYPE_JPG = 9,
  FILE_TYPE_BMP = 10,
};

class CFileConverter : public IConverterFront {
 public:
  CFileConverter();
  ~CFileConverter() override;
  CFileConverter(const CFileConverter&) = delete;
  CFileConverter& operator=(const CFileConverter&) = delete;

  // An empty folder means the program's own temporary folder under the data
  // folder (never a folder shared with other users).
  void SetWorkFolder(const std::u16string& folder) override;
  void SetStopFlag(const std::atomic<bool>* stop) override { stop_ = stop; }
  const std::u16string& WorkFolder() const { return workFolder_; }
  static int GetFileType(const std::u16string& path);
  // Copies the source into this front's private folder. False when the
  // source is missing, no private folder could be made, or the copy failed.
  bool MakeWorkCopy(const std::u16string& source, std::u16string& copy);
  bool CreateConverter(int type);
  bool Open(const std::u16string& source, int& pageCount) override;
  bool ToImage(int page, std::u16string& image) override;
  // Why the last Open or ToImage failed: the front's own finding (a file
  // that is missing, empty or of no supported type), else the converter's.
  int FailureCode() const override;
  std::u16string FailureDetail() const override;

  int FileType() const { return fileType_; }
  const std::u16string& WorkCopyPath() const { return workCopy_; }
  const std::u16string& PrivateFolder() const { return privateFolder_; }

 private:
  bool MakePrivateFolder();
  bool Fail(int code, const std::u16string& detail, const std::string& why, const std::u16string& path);

  int fileType_ = FILE_TYPE_NONE;
  std::unique_ptr<Document2Image::CFileBase> converter_;
  std::u16string workFolder_;
  std::u16string workCopy_;
  std::u16string privateFolder_;  // under workFolder_, mode 0700
  const std::atomic<bool>* stop_ = nullptr;
  int failure_ = CONVERT_OK;
  std::u16string failureDetail_;
};

}  // namespace DocumentManager
