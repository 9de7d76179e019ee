#pragma once
// A read-only view of the camera, sound, recording and snapshot settings of
// "UserConfig.xml", made on the spot by whoever needs them. Every getter
// gives its default when the file could not be loaded or the key is missing.
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/CXmlDoc.h"

class CDeviceSetting {
 public:
  CDeviceSetting();  // the program's "UserConfig.xml"
  // Makes default-made settings read `path` instead (tests; empty: back to
  // the program's file).
  static void UseFile(const std::filesystem::path& path);
  explicit CDeviceSetting(const std::filesystem::path& path);

  // What the main window does on its first start: when the file loads well
  // formed and "config" has no "devicesetting", gives "devicesetting",
  // "recordsetting" and "syssetting" their defaults and saves. A section
  // written earlier by another part of the program (the line choice writes
  // "syssetting") only gets the keys it lacks, so each section is there
  // once. A file that already holds a section twice is made whole again:
  // the first keeps its keys and takes those only the later ones have. The
  // recording and snapshot folders lie beside the file. True when the file
  // was changed.
  static bool AddDefaultSections(const std::filesystem::path& path);

  bool IsLoaded() const { return m_loaded; }
  void GetVideoSize(int& width, int& height);
  std::u16string GetVideoDevice();
  int32_t GetVideoFps();
  std::u16string GetAudioInput();
  std::u16string GetAudioOutput();
  int32_t GetAudioCodeRate();
  int32_t GetVideoQuality();
  std::u16string GetVideoPath();
  std::u16string GetPhotoFormat();
  std::u16string GetPhotoPath();

 private:
  std::u16string Get(const char16_t* section, const char16_t* key);

  std::filesystem::path m_path;
  CXmlDoc m_doc;
  bool m_loaded = false;
};
