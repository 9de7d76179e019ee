#pragma once
// The one class the image-transfer library exports. A program names local
// image files by their content, queues uploads and downloads, and hears how
// they progress through the virtual handle_event (called on the library's
// threads, so an override must be thread-safe and quick, and must not queue
// or end transfers itself).
//
// Paths are UTF-16 wide texts; image names and keys are zero-terminated
// UTF-8 byte strings. Results: 0 for success, negative codes for failure.
#include <cstddef>
#include <cstdint>

#include "picport/PicportExport.h"

enum : int {
  IMAGE_EVENT_UPLOAD_DONE = 1,
  IMAGE_EVENT_DOWNLOAD_DONE = 2,
  IMAGE_EVENT_UPLOAD_STARTED = 3,
  IMAGE_EVENT_DOWNLOAD_STARTED = 4,
  IMAGE_EVENT_UPLOAD_PROGRESS = 5,
  IMAGE_EVENT_DOWNLOAD_PROGRESS = 6,
  // The server's data did not make the named image (wrong digest, too large,
  // or it could not be written): nothing was stored and the job is dropped.
  IMAGE_EVENT_DOWNLOAD_FAILED = 7,
};

enum : int {
  IMAGE_RESULT_OK = 0,
  IMAGE_RESULT_COPY_FAILED = -10,
  IMAGE_RESULT_EXISTS = -20,
  IMAGE_RESULT_NO_FILE = -30,   // missing, unreadable, or not a regular file
  IMAGE_RESULT_BAD_NAME = -40,  // not a digest name, or the caller's buffer cannot hold it
  IMAGE_RESULT_TOO_LARGE = -50,
  IMAGE_RESULT_EMPTY = -60,
  IMAGE_RESULT_NOT_READY = -70,   // queued before init or after fini
  IMAGE_RESULT_NOT_QUEUED = -80,  // no transfer of that image is waiting
};

// The level of a line for the log hook.
enum : int {
  IMAGE_LOG_WARNING = 1,  // input refused, a transfer given up, a server unreachable
  IMAGE_LOG_INFO = 2,     // a step the library took on its own (asking again, reordering)
};

class PICPORT_API CIMImageTransferInterface {
 public:
  CIMImageTransferInterface();
  CIMImageTransferInterface(const CIMImageTransferInterface& other);
  CIMImageTransferInterface& operator=(const CIMImageTransferInterface& other);
  // Not virtual, as in every program built against this class: a derived
  // object must be destroyed through its own type.
  ~CIMImageTransferInterface();

  // Only the image folder is used; the other values are accepted for the
  // programs that pass them. The last init names the object that hears events.
  int init(const char16_t* image_folder, uint32_t max_size, uint32_t reserved1, uint32_t reserved2, int32_t reserved3,
           int32_t reserved4, const char* name);
  int fini();

  // Names `source` by its content into `out` (out_size bytes, at least the
  // name plus its zero) and, unless mode is 0, moves (1) or copies (other)
  // it into the image folder.
  int get_imagefile_name(const char16_t* source, char* out, size_t out_size, uint8_t mode);

  int upload_imagefile(const char* key, const char* image_name, uint8_t type, const char* server_address,
                       uint16_t server_port);
  int upload_imagefile(const char* key, const char16_t* source, char* out, size_t out_size, uint8_t mode, uint8_t type,
                       const char* server_address, uint16_t server_port);
  int downdload_imagefile(const char* key, const char* image_name, const char* server_address, uint16_t server_port);
  // The image wanted first now (the page on screen): its queued download
  // goes ahead of the others, and one of another image already under way
  // is set aside to be asked for again after it. 0, IMAGE_RESULT_EXISTS when
  // the image is in the folder, IMAGE_RESULT_NOT_QUEUED when no download of
  // it waits.
  int prefer_imagefile(const char* image_name);

  virtual int handle_event(const char* key, const char* image_name, int event, int percent);

  // Where the library writes why it refused input or gave up, and what it
  // did on its own: one line per call with its level (IMAGE_LOG_*), from any
  // of its threads, to the program's logger. Null restores the default:
  // warnings to standard error, nothing else.
  static void set_log_hook(void (*hook)(int level, const char* line));
};
