#pragma once
// The shell's message boxes. The program's skinned message box lives with the
// dialogs, which register it here at start-up; until then (and in tools
// without windows) a message is only logged and no button is reported.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Button ids of the message box.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

using MessageBoxHandler =
    std::function<int(const void* owner, const std::u16string& text, const std::u16string& caption, unsigned type)>;

// Replaces the message box in use; an empty handler returns to logging only.
// It answers the boxes that do not wait too (below), until a handler of
// those is set again.
void SetMessageBoxHandler(MessageBoxHandler handler);

// A box that does not wait for its answer: it shows and returns at once, and
// the button pressed comes to `answered` later (kBoxGone when the box went
// with its owner first). The box goes with this object, answering nothing.
class IOpenMessageBox {
 public:
  virtual ~IOpenMessageBox() = default;
};
inline constexpr int kBoxGone = -2;
using BoxAnswered = std::function<void(int button)>;
using OpenBoxHandler = std::function<std::unique_ptr<IOpenMessageBox>(
    const void* owner, const std::u16string& text, const std::u16string& caption, unsigned type, BoxAnswered answered)>;
void SetOpenBoxHandler(OpenBoxHandler handler);
// Without a handler of its own the box of SetMessageBoxHandler answers (at
// once), and nothing is returned.
std::unique_ptr<IOpenMessageBox> OpenMessageBox(std::u16string_view text, unsigned type, const void* owner,
                                                const char16_t* caption, BoxAnswered answered);

// Shows `text` and returns the button pressed, or 0 when no box could be
// shown. The shell passes type 0 (OK only), no owner and no caption.
int ShowMessageBox(std::u16string_view text, unsigned type = 0, const void* owner = nullptr,
                   const char16_t* caption = nullptr);

// String resources of the program.
inline constexpr unsigned kIdsSkinLoadFailed = 129;  // "皮肤未能载入"
inline constexpr unsigned kIdsProductTitle = 130;    // "Lumora"

// The text of string resource `id` (at most 2047 units); empty when the
// program has no such string.
std::u16string LoadResString(unsigned id);

// ShowMessageBox with the text of string resource `id` (empty when missing).
int ShowMessageBoxById(unsigned id, unsigned type = 0, const void* owner = nullptr, const char16_t* caption = nullptr);
