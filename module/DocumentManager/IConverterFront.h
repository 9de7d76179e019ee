#pragma once
// What the conversion thread needs of a converter front: a work folder, a
// file opened with its page count, and one image file per page. The real
// front is CFileConverter; tests give the thread their own.
#include <atomic>
#include <string>

namespace DocumentManager {

// The protocol carries page counts and page ids as 16-bit numbers: a
// document of more pages cannot be announced.
inline constexpr int kMaxDocumentPages = 32767;

// Why a local document could not be converted.
enum : int {
  CONVERT_OK = 0,
  CONVERT_OPEN_FAILED = 1,
  CONVERT_NO_PAGES = 2,
  CONVERT_NO_IMAGE = 3,
  CONVERT_NAMING_FAILED = 4,
  // A picture too large for its decoder, and one that cannot be read.
  CONVERT_PICTURE_TOO_LARGE = 5,
  CONVERT_PICTURE_UNREADABLE = 6,
  // A file of no bytes; one of a type no converter takes (or whose content
  // is not what its name says); a text file that holds no text; a file that
  // is not there or cannot be read.
  CONVERT_FILE_EMPTY = 7,
  CONVERT_TYPE_UNSUPPORTED = 8,
  CONVERT_NOT_TEXT = 9,
  CONVERT_FILE_UNREADABLE = 10,
  // More pages than a document may have (kMaxDocumentPages).
  CONVERT_TOO_MANY_PAGES = 11,
  // A PDF that is cut short, damaged or locked; a file named as a PDF that
  // is none; no PDF reader on this computer.
  CONVERT_PDF_DAMAGED = 12,
  CONVERT_NOT_PDF = 13,
  CONVERT_PDF_READER_MISSING = 14,
  // A text file larger than the text converter reads.
  CONVERT_TEXT_TOO_LARGE = 15,
  // A file named as an Office document that is none, and an Office file
  // whose document is missing from it. (Office itself missing or failing
  // is CONVERT_OPEN_FAILED, as before.)
  CONVERT_NOT_OFFICE = 16,
  CONVERT_OFFICE_DAMAGED = 17,
  // An Office document that opens only with its password, and one whose
  // parts unpack to more than can be read (a "zip bomb").
  CONVERT_OFFICE_LOCKED = 18,
  CONVERT_OFFICE_TOO_LARGE = 19,
};

class IConverterFront {
 public:
  virtual ~IConverterFront() = default;
  virtual void SetWorkFolder(const std::u16string& folder) = 0;
  // A flag that is set when the conversion is stopped, so a long-running
  // helper program is killed at once instead of after its page.
  virtual void SetStopFlag(const std::atomic<bool>* /*stop*/) {}
  // False for any failure; true with the page count (which may be below 1).
  virtual bool Open(const std::u16string& path, int& pageCount) = 0;
  // Pages from 1, in order. True when the image file was written at `image`.
  virtual bool ToImage(int page, std::u16string& image) = 0;
  // Why the last Open or ToImage failed where the converter knows (one of
  // the codes above); 0 where it does not.
  virtual int FailureCode() const { return CONVERT_OK; }
  // What the teacher is told of that failure beyond its code: the file's
  // real type and what is wrong with it, where the converter knows.
  virtual std::u16string FailureDetail() const { return {}; }
};

}  // namespace DocumentManager
