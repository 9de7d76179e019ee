#include "app/CDeviceSetting.h"

#include "app/SettingValue.h"
#include "platform/Text.h"
#include "platform/appdata.h"

bool CDeviceSetting::AddDefaultSections(const std::filesystem::path& path) {
  CXmlDoc doc;
  if (!doc.LoadFile(path)) return false;
  doc.SetPosition(0, 0, 0);
  if (!doc.FindElement(u"config") || !doc.EnterElement()) return false;
  if (doc.FindElement(u"devicesetting")) return false;
  std::string dir = path.parent_path().string();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::u16string folder = platform::utf8_to_utf16(dir);
  struct Key {
    const char16_t* section;
    const char16_t* key;
    std::u16string value;
  } keys[] = {
      {u"devicesetting", u"videosize", u"1"},     {u"devicesetting", u"videodevice", u""},
      {u"devicesetting", u"videofps", u"5"},      {u"devicesetting", u"audioinput", u""},
      {u"devicesetting", u"audiooutput", u""},    {u"devicesetting", u"audiocoderate", u"44100"},
      {u"recordsetting", u"videoquality", u"高"}, {u"recordsetting", u"videopath", folder + u"video/"},
      {u"recordsetting", u"photoformat", u"JPG"}, {u"recordsetting", u"photopath", folder + u"shoot/"},
      {u"syssetting", u"autostart", u"1"},        {u"syssetting", u"recordpwd", u"1"},
      {u"syssetting", u"autologin", u"1"},
  };
  // Appended after the last child of "config".
  doc.ResetMainPosition();
  while (doc.FindElement()) {
  }
  std::u16string section;
  for (const Key& k : keys) {
    if (section != k.section) {
      section = k.section;
      if (section != u"devicesetting") doc.LeaveElement();
      if (!doc.AddElement(section) || !doc.EnterElement()) return false;
    }
    if (!doc.AddElement(k.key, k.value)) return false;
  }
  return doc.SaveFile(path);
}

namespace {
std::filesystem::path& OverrideFile() {
  static std::filesystem::path file;
  return file;
}
}  // namespace

void CDeviceSetting::UseFile(const std::filesystem::path& path) { OverrideFile() = path; }

CDeviceSetting::CDeviceSetting()
    : CDeviceSetting(OverrideFile().empty() ? std::filesystem::path(platform::data_dir()) / "UserConfig.xml"
                                            : OverrideFile()) {}

CDeviceSetting::CDeviceSetting(const std::filesystem::path& path) : m_path(path) {
  m_loaded = m_doc.LoadFile(path);
}

// Each lookup starts again from the root, so a missing section costs only
// its own keys and not those of every later lookup.
std::u16string CDeviceSetting::Get(const char16_t* section, const char16_t* key) {
  if (!m_loaded) return {};
  m_doc.SetPosition(0, 0, 0);
  if (!m_doc.FindElement() || !m_doc.EnterElement() || !m_doc.FindElement(section) || !m_doc.EnterElement() ||
      !m_doc.FindElement(key))
    return {};
  return m_doc.GetMainElementText();
}

void CDeviceSetting::GetVideoSize(int& width, int& height) {
  if (SettingToInt(Get(u"devicesetting", u"videosize")) == 2) {
    width = 320;
    height = 240;
  } else {
    width = 176;
    height = 144;
  }
}

std::u16string CDeviceSetting::GetVideoDevice() { return Get(u"devicesetting", u"videodevice"); }

int32_t CDeviceSetting::GetVideoFps() {
  int32_t fps = SettingToInt(Get(u"devicesetting", u"videofps"));
  return fps > 0 ? fps : 10;
}

std::u16string CDeviceSetting::GetAudioInput() { return Get(u"devicesetting", u"audioinput"); }
std::u16string CDeviceSetting::GetAudioOutput() { return Get(u"devicesetting", u"audiooutput"); }
int32_t CDeviceSetting::GetAudioCodeRate() { return SettingToInt(Get(u"devicesetting", u"audiocoderate")); }

int32_t CDeviceSetting::GetVideoQuality() {
  std::u16string quality = Get(u"recordsetting", u"videoquality");
  if (quality == u"高") return 1;
  if (quality == u"低") return 3;
  return 2;
}

std::u16string CDeviceSetting::GetVideoPath() { return Get(u"recordsetting", u"videopath"); }
std::u16string CDeviceSetting::GetPhotoFormat() { return Get(u"recordsetting", u"photoformat"); }
std::u16string CDeviceSetting::GetPhotoPath() { return Get(u"recordsetting", u"photopath"); }
