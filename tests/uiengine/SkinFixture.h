#pragma once
// Small skins written by the tests themselves: a temporary folder with a
// "config.xml" in UTF-16LE with a byte-order mark, plus any other files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "tests/support/TempDir.h"

class TempSkin {
 public:
  TempSkin() = default;
  TempSkin(const TempSkin&) = delete;
  TempSkin& operator=(const TempSkin&) = delete;

  // The folder with its trailing separator, as the engine wants it.
  std::string Folder() const { return dir_.str() + "/"; }
  std::u16string Folder16() const { return platform::utf8_to_utf16(Folder()); }

  void WriteBytes(const std::string& name, const std::vector<unsigned char>& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Folder() + name).parent_path());
    std::ofstream out(Folder() + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // config.xml from UTF-8 text, stored as the skin format wants it.
  void WriteConfig(const std::string& xml, const std::string& name = "config.xml") const {
    std::vector<unsigned char> bytes{0xFF, 0xFE};
    for (char16_t c : platform::utf8_to_utf16(xml)) {
      bytes.push_back(static_cast<unsigned char>(c & 0xFF));
      bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    WriteBytes(name, bytes);
  }

  void CopyFile(const std::string& from, const std::string& name) const {
    std::filesystem::copy_file(from, Folder() + name, std::filesystem::copy_options::overwrite_existing);
  }

 private:
  TempDir dir_{"lumora-skin"};
};

// A skin with the given theme, plugin types and windows.
inline std::string SkinXml(const std::string& theme, const std::string& plugins, const std::string& windows) {
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<skinui>\n<theme>" + theme + "</theme>\n<dsplugin>" + plugins +
         "</dsplugin>\n<ducontrol>" + windows + "</ducontrol>\n</skinui>\n";
}
