/*
 * Turns skin attribute text into ints, doubles, colours, flags, state values and fixed wide-name
 * fields, and writes those values back as text. Writing uses the same formats the readers accept,
 * such as "RGB(r,g,b)" and "true"/"false". Declared attributes go through ConvertAttributeText and
 * WriteAttributeField, which dispatch on a type code and treat the field as untyped memory of the
 * matching type. The rest are shared helpers: rectangle placement for styles, image types from
 * file names, random names, and a debug log whose output sink is swapped and used under one mutex.
 */
#include "uiengine/duAttribute.h"

#include <tinyxml.h>

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/Text.h"

namespace {

// Collapses a null element or null name into "no attribute", so callers test only the returned
// pointer.
const char* RawAttribute(const TiXmlElement* element, const char* name) {
  return element != nullptr && name != nullptr ? element->Attribute(name) : nullptr;
}

// Leading decimal digits with an optional sign, as the C run-time's atoi
// reads them; out-of-range values wrap to 32 bits as the field keeps them.
int ReadInt(std::string_view text) {
  std::string s(text);
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  // strtoll reads the digits; going through uint32 keeps the low 32 bits, so "4294967297" becomes
  // 1. Text with no leading digits gives 0.
  return static_cast<int>(static_cast<std::uint32_t>(v));
}

double ReadDouble(std::string_view text) {
  std::string s(text);
  return std::strtod(s.c_str(), nullptr);
}

// "RGB(%d,%d,%d)" with components preset to `start`; each keeps its low 8 bits.
COLORREF ReadColor(std::string_view text, int start) {
  std::string s(text);
  int r = start, g = start, b = start;
  // sscanf stops at the first mismatch, so components it never reaches keep `start`. For example,
  // "RGB(10,20" gives r=10, g=20 and b=start.
  std::sscanf(s.c_str(), "RGB(%d,%d,%d)", &r, &g, &b);
  return RGB(r, g, b);
}

// Folds only ASCII A–Z; every other code unit compares exactly.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Function-local statics are built on first use, so logging works even before other globals are
// initialised.
std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}
std::function<void(std::u16string_view)>& Sink() {
  static std::function<void(std::u16string_view)> sink;
  return sink;
}

}  // namespace

// The default only stands in for a null element. An element without the attribute, or with it
// empty, returns 0 and leaves buffer untouched. Otherwise the return is the length of the whole
// converted text, which can exceed what the field holds.
int StringAttribute(const TiXmlElement* element, const char* name, char16_t* buffer, int capacity,
                    const char16_t* defaultValue) {
  if (buffer == nullptr || capacity <= 0) return 0;
  std::u16string text;
  if (element == nullptr) {
    if (defaultValue == nullptr || *defaultValue == 0) return 0;
    text = defaultValue;
  } else {
    const char* raw = RawAttribute(element, name);
    if (raw == nullptr || *raw == 0) return 0;
    text = platform::utf8_to_utf16(raw);
  }
  platform::utf16_to_field(text, buffer, static_cast<size_t>(capacity));
  return static_cast<int>(text.size());
}

std::u16string WideAttribute(const TiXmlElement* element, const char* name, const char16_t* defaultValue) {
  if (element == nullptr) return defaultValue != nullptr ? std::u16string(defaultValue) : std::u16string();
  const char* raw = RawAttribute(element, name);
  return raw != nullptr ? platform::utf8_to_utf16(raw) : std::u16string();
}

// A null element gives defaultValue, but an element lacking the attribute gives 0, not the
// default.
int IntAttribute(const TiXmlElement* element, const char* name, int defaultValue) {
  if (element == nullptr) return defaultValue;
  const char* raw = RawAttribute(element, name);
  return raw != nullptr ? ReadInt(raw) : 0;
}

COLORREF ColorAttribute(const TiXmlElement* element, const char* name, COLORREF defaultValue) {
  if (element == nullptr) return defaultValue;
  const char* raw = RawAttribute(element, name);
  // A missing attribute parses "" with start 255, giving RGB(255,255,255). Any component the text
  // leaves out is also 255, and defaultValue is not used once the element exists.
  return ReadColor(raw != nullptr ? raw : "", 255);
}

// *out changes only for a null element (set to the default) or for text equal to "true" or "false"
// in any letter case. A missing attribute or other words leave it as it was.
void BoolAttribute(const TiXmlElement* element, const char* name, int* out, int defaultValue) {
  if (out == nullptr) return;
  if (element == nullptr) {
    *out = defaultValue;
    return;
  }
  const char* raw = RawAttribute(element, name);
  if (raw == nullptr) return;
  std::u16string text = platform::utf8_to_utf16(raw);
  if (EqualNoCase(text, u"true"))
    *out = 1;
  else if (EqualNoCase(text, u"false"))
    *out = 0;
}

int StateAttribute(const TiXmlElement* element, const char* name, int defaultValue) {
  if (element == nullptr) return defaultValue;
  const char* raw = RawAttribute(element, name);
  // An unknown state name, like a missing attribute, yields 0.
  return raw != nullptr ? StateFromName(platform::utf8_to_utf16(raw)) : 0;
}

void SetStringAttribute(TiXmlElement* element, const char* name, const char16_t* text) {
  if (element == nullptr || name == nullptr || *name == 0) return;
  element->SetAttribute(name, text != nullptr ? platform::utf16_to_utf8(text) : std::string());
}

void SetIntAttribute(TiXmlElement* element, const char* name, int value) {
  if (element == nullptr || name == nullptr || *name == 0) return;
  element->SetAttribute(name, std::to_string(value));
}

void SetBoolAttribute(TiXmlElement* element, const char* name, int value) {
  if (element == nullptr || name == nullptr || *name == 0) return;
  element->SetAttribute(name, value != 0 ? "true" : "false");
}

void SetFloatAttribute(TiXmlElement* element, const char* name, float value) {
  SetDoubleAttribute(element, name, static_cast<double>(value));
}

void SetDoubleAttribute(TiXmlElement* element, const char* name, double value) {
  if (element == nullptr || name == nullptr || *name == 0) return;
  char buf[512];
  // "%f" always gives six decimals: 1.5 is written as "1.500000". Even the largest double needs
  // about 316 characters this way, which fits in 512.
  std::snprintf(buf, sizeof buf, "%f", value);
  element->SetAttribute(name, buf);
}

void SetColorAttribute(TiXmlElement* element, const char* name, COLORREF value) {
  if (element == nullptr || name == nullptr || *name == 0) return;
  char buf[64];
  // GetRValue, GetGValue and GetBValue take single bytes, so each number written is 0–255 and
  // ReadColor reads it back unchanged.
  std::snprintf(buf, sizeof buf, "RGB(%d,%d,%d)", GetRValue(value), GetGValue(value), GetBValue(value));
  element->SetAttribute(name, buf);
}

bool IsAttributeTypeAccepted(int typeCode) {
  // Accepted codes are 1–6, 8, 9 and 16–21. All of them except 1–4 and 6 are string types, as
  // IsStringAttributeType lists.
  return (typeCode >= 1 && typeCode <= 6) || typeCode == 8 || typeCode == 9 || (typeCode >= 16 && typeCode <= 21);
}

bool IsStringAttributeType(int typeCode) {
  return typeCode == 5 || typeCode == 8 || typeCode == 9 || (typeCode >= 16 && typeCode <= 21);
}

void ConvertAttributeText(int typeCode, std::string_view text, void* field) {
  if (field == nullptr) return;
  switch (typeCode) {
    case DU_ATTR_INT:
      *static_cast<int*>(field) = ReadInt(text);
      return;
    case DU_ATTR_FLOAT:
      *static_cast<float*>(field) = static_cast<float>(ReadDouble(text));
      return;
    case DU_ATTR_DOUBLE:
      *static_cast<double*>(field) = ReadDouble(text);
      return;
    case DU_ATTR_COLOR:
      *static_cast<COLORREF*>(field) = ReadColor(text, 0);
      return;
    case DU_ATTR_BOOL:
      // Declared booleans are strict: only the exact lower-case words count.
      if (text == "true")
        *static_cast<int*>(field) = 1;
      else if (text == "false")
        *static_cast<int*>(field) = 0;
      return;
    default:
      // Only string type codes copy text, always into kNameCapacity units. Any other unlisted code
      // leaves the field unchanged.
      if (IsStringAttributeType(typeCode)) {
        platform::utf16_to_field(platform::utf8_to_utf16(text), static_cast<char16_t*>(field), kNameCapacity);
      }
      return;
  }
}

void WriteAttributeField(TiXmlElement* element, const char* name, int typeCode, const void* field) {
  if (field == nullptr) return;
  switch (typeCode) {
    case DU_ATTR_INT:
      SetIntAttribute(element, name, *static_cast<const int*>(field));
      return;
    case DU_ATTR_FLOAT:
      SetFloatAttribute(element, name, *static_cast<const float*>(field));
      return;
    case DU_ATTR_DOUBLE:
      SetDoubleAttribute(element, name, *static_cast<const double*>(field));
      return;
    case DU_ATTR_COLOR:
      SetColorAttribute(element, name, *static_cast<const COLORREF*>(field));
      return;
    case DU_ATTR_BOOL:
      SetBoolAttribute(element, name, *static_cast<const int*>(field));
      return;
    default:
      if (IsStringAttributeType(typeCode)) {
        const auto* text = static_cast<const char16_t*>(field);
        // The length is capped at kNameCapacity, so a field filled to capacity without a
        // terminator is still read within bounds.
        std::u16string value(text, platform::utf16_field_length(text, kNameCapacity));
        SetStringAttribute(element, name, value.c_str());
      }
      return;
  }
}

int StateFromName(std::u16string_view name) {
  static const struct {
    const char16_t* name;
    int value;
  } kStates[] = {
      {u"normal", DU_STATE_NORMAL},
      {u"over", DU_STATE_OVER},
      {u"press", DU_STATE_PRESS},
      {u"focus", DU_STATE_FOCUS},
      {u"disable", DU_STATE_DISABLE},
      {u"normalall", DU_STATE_NORMALALL},
      {u"checked", DU_STATE_CHECKED},
      {u"checkedover", DU_STATE_CHECKEDOVER},
      {u"checkedpress", DU_STATE_CHECKEDPRESS},
      {u"checkedfocus", DU_STATE_CHECKEDFOCUS},
      {u"checkeddisable", DU_STATE_CHECKEDDISABLE},
      {u"checkedall", DU_STATE_CHECKEDALL},
      {u"all", DU_STATE_ALL},
  };
  // Linear, case-insensitive search: "Over" and "OVER" both give DU_STATE_OVER. Anything unmatched
  // gives 0.
  for (const auto& s : kStates) {
    if (EqualNoCase(name, s.name)) return s.value;
  }
  return 0;
}

// Returns 1 when any of bits 8–15 of state is set, otherwise 0.
int IsCheckedState(int state) { return (state & 0xFF00) != 0 ? 1 : 0; }

void StyleRect(int left, int top, int right, int bottom, int width, int height, const RECT* reference, RECT* out) {
  if (reference == nullptr || out == nullptr) return;
  RECT r;
  // A negative left or top is measured back from the reference's right or bottom edge. Right and
  // bottom are always offsets from those edges. With reference {0,0,100,50}, left -20, top 5,
  // right 0, bottom 0, width 0 and height 10, the result is {80,5,100,15}.
  r.left = left >= 0 ? reference->left + left : reference->right + left;
  r.top = top >= 0 ? reference->top + top : reference->bottom + top;
  r.right = reference->right + right;
  r.bottom = reference->bottom + bottom;
  if (width != 0 && r.right - r.left != width) r.right = r.left + width;
  if (height != 0 && r.bottom - r.top != height) r.bottom = r.top + height;
  // A result with no width and no height falls back to the whole reference rectangle.
  if (r.right == r.left && r.bottom == r.top) r = *reference;
  *out = r;
}

int ImageTypeFromFileName(const char16_t* fileName) {
  if (fileName == nullptr || *fileName == 0) return DU_IMAGE_NONE;
  std::u16string_view name(fileName);
  // Only the text after the last dot counts, folded to lower case, so "a.PNG" is PNG. "file." or
  // "dir.v/file" gives DU_IMAGE_NONE.
  size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return DU_IMAGE_NONE;
  std::u16string ext(name.substr(dot + 1));
  for (auto& c : ext) c = FoldAscii(c);
  if (ext == u"png") return DU_IMAGE_PNG;
  if (ext == u"ico") return DU_IMAGE_ICO;
  if (ext == u"bmp") return DU_IMAGE_BMP;
  if (ext == u"gif") return DU_IMAGE_GIF;
  if (ext == u"jpg" || ext == u"jpeg") return DU_IMAGE_JPG;
  return DU_IMAGE_NONE;
}

std::u16string RandomName() {
  // A private generator seeded once: reseeding from the clock on every call
  // gave two calls within one second the same name.
  static const char16_t kAlphabet[] = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  // mt19937 is not safe to share between threads, so every draw happens under this lock.
  std::lock_guard<std::mutex> lock(mutex);
  std::u16string name(100, u'0');
  for (auto& c : name) c = kAlphabet[generator() % 62];
  return name;
}

void SetDebugSink(std::function<void(std::u16string_view)> sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

void DebugOutput(std::u16string_view line) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  // The sink runs while the mutex is held, so a sink that logs or calls SetDebugSink would block
  // on the same non-recursive mutex.
  if (Sink()) {
    Sink()(line);
    return;
  }
  std::string text = platform::utf16_to_utf8(line);
  // Without a sink the UTF-8 text goes to stderr as is; no newline is added.
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void DebugLog(const char16_t* format, ...) {
  static std::atomic<int> sequence{0};
  if (format == nullptr) return;
  // The format is wide; vsnprintf works on UTF-8, where "%s" takes UTF-8 text.
  std::string fmt = platform::utf16_to_utf8(format);
  // The formatted message is cut to fit 2048 bytes, and after conversion it is cut again to 511
  // UTF-16 units.
  char message[512 * 4];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, fmt.c_str(), args);
  va_end(args);
  std::u16string wide = platform::utf8_to_utf16(message);
  if (wide.size() > 511) wide.resize(511);
  // The counter rises once per call with a non-null format. The first call with u"x=%d" and 5
  // produces "[0]x=5".
  std::u16string line = u"[" + platform::utf8_to_utf16(std::to_string(sequence++)) + u"]" + wide;
  DebugOutput(line);
}

void CopyName(char16_t* field, const char16_t* text) {
  if (field == nullptr) return;
  // A null text empties the field rather than leaving old contents.
  if (text == nullptr) {
    field[0] = 0;
    return;
  }
  platform::utf16_to_field(std::u16string_view(text), field, kNameCapacity);
}

std::u16string_view NameView(const char16_t* field) {
  return std::u16string_view(field, platform::utf16_field_length(field, kNameCapacity));
}
