#pragma once
// The converter interface: one class per kind of document turns an opened
// file into one image file per page, written next to the file.
#include <cstdint>
#include <string>

namespace Document2Image {

class CFileBase {
 public:
  // A converter closes itself when it is destroyed (derived destructors call
  // Close, which must be safe to call twice).
  virtual ~CFileBase() = default;
  // Pages from 1. Non-zero when the image file was written; `image` names it.
  virtual int ToImage(int page, std::u16string& image) = 0;
  // Non-zero when the file was opened; the page count is then set.
  virtual int Open(const std::u16string& path, int& pageCount) = 0;
  virtual int Close() = 0;

  int PageCount() const { return pageCount_; }
  // Why the last Open or ToImage failed, where the converter knows better
  // than that it failed: a conversion error code, else 0.
  int FailureCode() const { return failure_; }
  // The file's real type and what is wrong with it, for the teacher.
  const std::u16string& FailureDetail() const { return failureDetail_; }
  const std::u16string& OutputFolder() const { return outputFolder_; }

  // The folder part of a path, with its trailing separator ('\' or '/').
  static std::u16string FolderOf(const std::u16string& path);
  // output folder + "page%03d_%d.%s": page number, tick count, extension.
  std::u16string MakeImageName(int page, const char* extension) const;

 protected:
  std::u16string unused_;
  std::u16string outputFolder_;
  int pageCount_ = 0;
  int failure_ = 0;
  std::u16string failureDetail_;
};

}  // namespace Document2Image
