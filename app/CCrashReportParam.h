#pragma once
// The texts a crash hands to the crash reporter, in the reporter's order.
// Each setter keeps the text and also renders its field of the reporter's
// line ahead of time, so the crash handler only copies bytes.
#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

class CCrashReportParam {
 public:
  static constexpr int kTexts = 13;
  // Longest rendered field; longer texts are cut at a character boundary.
  static constexpr size_t kFieldBytes = 1024;

  static CCrashReportParam& GetInstance();

  // Each setter replaces its text when the given one is not empty.
  void SetProcessId();
  void SetAppName(std::u16string_view text);
  void SetVersionHead(std::u16string_view text);
  void SetVersionTail(std::u16string_view text);
  void SetExceptionCode(std::u16string_view text);
  void SetUserId(std::u16string_view text);
  void SetParam7(std::u16string_view text);
  void SetRoomId(std::u16string_view text);
  void SetDumpFile(std::u16string_view text);
  void SetParam10(std::u16string_view text);
  void SetParam11(std::u16string_view text);
  void SetUploadUrl(std::u16string_view text);
  void SetReportUrl(std::u16string_view text);

  // Text n (0-based).
  std::u16string Text(int n) const;
  // The reporter's line: every field followed by ";", then "end". A ";" or
  // "%" inside a text is written "%3B" or "%25", so a text can never shift
  // the fields after it.
  std::u16string Join() const;

  // For the crash handler (async-signal-safe): the rendered UTF-8 field n
  // and its length.
  const char* Field(int n, size_t& length) const;

  CCrashReportParam();

 private:
  void set(int n, std::u16string_view text);

  // Two buffers per field: a setter fills the one not in use and then
  // switches, so a crash during a setter still reads a whole field.
  struct Slot {
    char bytes[2][kFieldBytes];
    size_t length[2];
    std::atomic<int> live{0};
  };
  std::array<std::u16string, kTexts> texts_;
  std::array<Slot, kTexts> slots_{};
};

// The escaped UTF-8 form of one field (see Join), cut to `limit` bytes at a
// character boundary without splitting an escape.
std::string RenderCrashField(std::u16string_view text, size_t limit);
