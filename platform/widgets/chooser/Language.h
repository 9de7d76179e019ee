#pragma once
// The language of the file chooser's own words.
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace platform {

// The program speaks Chinese on any desktop, so its chooser does too: GTK's
// own words ("Recent", "Other Locations", "Name:") are taken from its
// Chinese catalogue whatever the desktop's language. gettext reads LANGUAGE
// only outside the C locale, so a desktop left at "C" or "POSIX" (or at a
// locale this machine lacks) gets C.UTF-8 for its messages, glibc's own and
// always there. A desktop that is already Chinese keeps its choice
// (traditional characters among them).
// Sets the process's locale from the environment, as gtk_init would.
inline void ChooserSpeaksChinese() {
  std::setlocale(LC_ALL, "");
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (messages == nullptr || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  // the desktop's language for messages, as gettext looks it up
  const char* chosen = nullptr;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) {
      chosen = value;
      break;
    }
  }
  if (chosen != nullptr && std::strncmp(chosen, "zh", 2) == 0) {
    // a Chinese locale named without LANGUAGE, which C.UTF-8 messages would lose
    if (std::getenv("LANGUAGE") == nullptr || *std::getenv("LANGUAGE") == 0) setenv("LANGUAGE", chosen, 1);
    return;
  }
  setenv("LANGUAGE", "zh_CN:zh", 1);
}

}  // namespace platform
