#pragma once
// Pictures as one-page documents: a GIF or JPEG is its own page image; a
// BMP becomes a JPEG copy.
#include <string>

#include "module/DocumentManager/CFileBase.h"

namespace Document2Image {

class CFileGIF : public CFileBase {
 public:
  ~CFileGIF() override { Close(); }
  int ToImage(int page, std::u16string& image) override;
  int Open(const std::u16string& path, int& pageCount) override;
  int Close() override { return 1; }

 private:
  std::u16string source_;
};

class CFileBmp : public CFileBase {
 public:
  ~CFileBmp() override { Close(); }
  int ToImage(int page, std::u16string& image) override;
  int Open(const std::u16string& path, int& pageCount) override;
  int Close() override { return 1; }

 private:
  std::u16string source_;
};

}  // namespace Document2Image
