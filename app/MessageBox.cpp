#include "app/MessageBox.h"

#include "app/Logging.h"
#include "platform/Text.h"

#include <mutex>

namespace {

std::mutex g_handlerLock;
MessageBoxHandler g_handler;   // guarded by g_handlerLock
OpenBoxHandler g_openHandler;  // guarded by g_handlerLock

}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlerLock);
  g_handler = std::move(handler);
  g_openHandler = nullptr;
}

void SetOpenBoxHandler(OpenBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlerLock);
  g_openHandler = std::move(handler);
}

std::unique_ptr<IOpenMessageBox> OpenMessageBox(std::u16string_view text, unsigned type, const void* owner,
                                                const char16_t* caption, BoxAnswered answered) {
  OpenBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    handler = g_openHandler;
  }
  if (!handler) {
    const int button = ShowMessageBox(text, type, owner, caption);
    if (answered) answered(button);
    return nullptr;
  }
  LOG4CPLUS_INFO(AppLog(), "message box: " << platform::utf16_to_utf8(text));
  return handler(owner, std::u16string(text), caption ? std::u16string(caption) : std::u16string(), type,
                 std::move(answered));
}

int ShowMessageBox(std::u16string_view text, unsigned type, const void* owner, const char16_t* caption) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    handler = g_handler;
  }
  // What the user is told is in the log; on stderr only when LUMORA_LOG_STDERR
  // asks for every line (a box is no fault of the program's).
  LOG4CPLUS_INFO(AppLog(), "message box: " << platform::utf16_to_utf8(text));
  if (!handler) return 0;
  return handler(owner, std::u16string(text), caption ? std::u16string(caption) : std::u16string(), type);
}

std::u16string LoadResString(unsigned id) {
  switch (id) {
    case kIdsSkinLoadFailed:
      return u"皮肤未能载入";
    case kIdsProductTitle:
      return u"Lumora";
    default:
      return {};
  }
}

int ShowMessageBoxById(unsigned id, unsigned type, const void* owner, const char16_t* caption) {
  return ShowMessageBox(LoadResString(id), type, owner, caption);
}
