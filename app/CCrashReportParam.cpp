/*
 * Keeps the thirteen crash-report texts of one process-wide instance, and for each text a UTF-8
 * field rendered ahead of time, so that reading a field needs no conversion or allocation. The
 * constructor fills buffer 0 of every slot from the defaults. Each setter goes through set, which
 * renders into the buffer that is not live and then publishes it with a release store; Field pairs
 * that store with an acquire load. Join reads every field through Field, so its line holds exactly
 * the bytes Field hands out.
 */
#include "app/CCrashReportParam.h"

#include "platform/Text.h"

#include <cstring>
#include <unistd.h>

namespace {
// Defaults by index, in the order of the setters at the end of the file. Index 1 starts empty.
// Because set ignores an empty text, a default stays until its setter is given a non-empty one.
const char16_t* const kDefaults[CCrashReportParam::kTexts] = {u"999",
                                                              u"",
                                                              u"999",
                                                              u"999",
                                                              u"-100",
                                                              u"999",
                                                              u"999",
                                                              u"999",
                                                              u"crash.dmp",
                                                              u"-888",
                                                              u"0",
                                                              u"http://127.0.0.1/httppost/file2.php",
                                                              u"http://127.0.0.1/httppost/test.php"};
}

std::string RenderCrashField(std::u16string_view text, size_t limit) {
  std::string utf8 = platform::utf16_to_utf8(text);
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // Byte length of the UTF-8 sequence, judged by its lead byte: below 0x80 is one byte, 110xxxxx
    // two, 1110xxxx three, and anything else four.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    // ';' and '%' are ASCII, so they never occur inside a multibyte sequence. Each escape is built
    // whole before the limit check, so it is either written in full or not at all.
    std::string chunk = c == ';' ? "%3B" : c == '%' ? "%25" : utf8.substr(i, n);
    // Stops at the first chunk that would pass the limit. For example, with limit 1024 and 1022
    // bytes written, a 3-byte character or "%25" is dropped along with everything after it, which
    // leaves 1022 bytes.
    if (out.size() + chunk.size() > limit) break;
    out += chunk;
    i += n;
  }
  return out;
}

CCrashReportParam& CCrashReportParam::GetInstance() {
  // A function-local static, so it is built on the first call and C++11 guarantees that
  // initialisation happens once.
  static CCrashReportParam instance;
  return instance;
}

CCrashReportParam::CCrashReportParam() {
  for (int n = 0; n < kTexts; ++n) {
    texts_[n].clear();
    std::u16string_view d = kDefaults[n];
    texts_[n] = d;
    std::string field = RenderCrashField(d, kFieldBytes);
    // The rendered field is at most kFieldBytes long, the size of each buffer, so the copy fits.
    // live is still 0 here, so buffer 0 is the one Field reads.
    std::memcpy(slots_[n].bytes[0], field.data(), field.size());
    slots_[n].length[0] = field.size();
  }
}

void CCrashReportParam::set(int n, std::u16string_view text) {
  // An empty text leaves both the kept text and its field as they were.
  if (text.empty()) return;
  texts_[n] = text;
  Slot& slot = slots_[n];
  // The spare index is 1 minus the live one, so it swaps 0 and 1. A reader of the live buffer
  // therefore never sees these bytes change during the copy.
  int spare = 1 - slot.live.load(std::memory_order_relaxed);
  std::string field = RenderCrashField(text, kFieldBytes);
  std::memcpy(slot.bytes[spare], field.data(), field.size());
  slot.length[spare] = field.size();
  // Publishing comes last. The release store orders the bytes and the length before the switch, so
  // a reader that acquires the new index sees the complete field.
  slot.live.store(spare, std::memory_order_release);
}

const char* CCrashReportParam::Field(int n, size_t& length) const {
  const Slot& slot = slots_[n];
  // Acquire pairs with the release store in set, so the length and bytes read here belong to the
  // same rendering.
  int live = slot.live.load(std::memory_order_acquire);
  length = slot.length[live];
  return slot.bytes[live];
}

std::u16string CCrashReportParam::Text(int n) const { return texts_[n]; }

std::u16string CCrashReportParam::Join() const {
  std::string line;
  for (int n = 0; n < kTexts; ++n) {
    size_t length = 0;
    const char* field = Field(n, length);
    line.append(field, length);
    // Every field gets a trailing ';', the last one included, so 13 fields give 13 separators
    // before "end".
    line += ';';
  }
  line += "end";
  return platform::utf8_to_utf16(line);
}

// Takes no caller text: the current process id, written in decimal.
void CCrashReportParam::SetProcessId() { set(0, platform::utf8_to_utf16(std::to_string(getpid()))); }
void CCrashReportParam::SetAppName(std::u16string_view t) { set(1, t); }
void CCrashReportParam::SetVersionHead(std::u16string_view t) { set(2, t); }
void CCrashReportParam::SetVersionTail(std::u16string_view t) { set(3, t); }
void CCrashReportParam::SetExceptionCode(std::u16string_view t) { set(4, t); }
void CCrashReportParam::SetUserId(std::u16string_view t) { set(5, t); }
void CCrashReportParam::SetParam7(std::u16string_view t) { set(6, t); }
void CCrashReportParam::SetRoomId(std::u16string_view t) { set(7, t); }
void CCrashReportParam::SetDumpFile(std::u16string_view t) { set(8, t); }
void CCrashReportParam::SetParam10(std::u16string_view t) { set(9, t); }
void CCrashReportParam::SetParam11(std::u16string_view t) { set(10, t); }
void CCrashReportParam::SetUploadUrl(std::u16string_view t) { set(11, t); }
void CCrashReportParam::SetReportUrl(std::u16string_view t) { set(12, t); }
