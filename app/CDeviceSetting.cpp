/*
 * Reads, and on first start completes, the device, recording and system sections of a settings XML
 * file, walking it with CXmlDoc's position calls. AddDefaultSections first folds repeated sections
 * into the first of their name. It then adds any missing section and key with its default and
 * saves. A file that already has "devicesetting" is saved only when merging changed it. An
 * instance loads its file once in the constructor. Each getter looks its key up again from the
 * root and turns some missing or unexpected values into fixed defaults.
 */
#include "app/CDeviceSetting.h"

#include <utility>
#include <vector>

#include "app/SettingValue.h"
#include "platform/Text.h"
#include "platform/appdata.h"

namespace {

// The key elements of the section at `section` (a child of `config`), by
// name with their text.
std::vector<std::pair<std::u16string, std::u16string>> SectionKeys(CXmlDoc& doc, int config, int section) {
  std::vector<std::pair<std::u16string, std::u16string>> keys;
  // Positions on the section and enters it, so FindElement without a name walks its children in
  // order. A key repeated inside the section is listed once per occurrence.
  doc.SetPosition(config, section, 0);
  doc.EnterElement();
  while (doc.FindElement()) keys.emplace_back(doc.GetTagName(doc.GetMainPosition()), doc.GetMainElementText());
  return keys;
}

// Appends to the section at `section` each key it does not have yet.
bool AddMissingKeys(CXmlDoc& doc, int config, int section,
                    const std::vector<std::pair<std::u16string, std::u16string>>& keys) {
  for (const auto& [key, text] : keys) {
    doc.SetPosition(config, section, 0);
    doc.EnterElement();
    // A key the section already has keeps its own text; only absent keys are added, with the given
    // text.
    if (doc.FindElement(key)) continue;
    doc.ResetMainPosition();
    // The empty loop steps past every remaining child, so the new key is appended after the
    // existing ones.
    while (doc.FindElement()) {
    }
    // Stops at the first failing add, with the earlier keys already in the document; the callers
    // then return false without saving.
    if (!doc.AddElement(key, text)) return false;
  }
  return true;
}

// Folds every later "name" child of `config` into the first one; true when
// there was one to fold.
bool MergeRepeatedSection(CXmlDoc& doc, int config, const char16_t* name, bool& failed) {
  doc.SetPosition(config, 0, 0);
  if (!doc.FindElement(name)) return false;
  const int first = doc.GetMainPosition();
  bool merged = false;
  // Each pass searches again from the first section for the next one of the same name. It copies
  // that section's keys, removes it, and gives the first section the keys it lacks. The loop ends
  // when no other section of that name is left, or on the first failure. Three "syssetting"
  // sections, for example, take two passes.
  while (!failed) {
    doc.SetPosition(config, first, 0);
    if (!doc.FindElement(name)) break;
    const int later = doc.GetMainPosition();
    // The later section's keys are copied out before RemoveElement, because its elements are gone
    // afterwards.
    const auto keys = SectionKeys(doc, config, later);
    doc.SetPosition(config, later, 0);
    if (!doc.RemoveElement() || !AddMissingKeys(doc, config, first, keys)) failed = true;
    merged = true;
  }
  return merged;
}

}  // namespace

bool CDeviceSetting::AddDefaultSections(const std::filesystem::path& path) {
  CXmlDoc doc;
  if (!doc.LoadFile(path)) return false;
  doc.SetPosition(0, 0, 0);
  // A file that fails to load, or has no "config" element, is left untouched and gives false.
  if (!doc.FindElement(u"config") || !doc.EnterElement()) return false;
  const int config = doc.GetParentPosition();
  bool failed = false, changed = false;
  // The merge is called before `|| changed`, so every section name is merged even after an earlier
  // one has already changed the document.
  for (const char16_t* section : {u"devicesetting", u"recordsetting", u"syssetting"})
    changed = MergeRepeatedSection(doc, config, section, failed) || changed;
  // Returns before any save, so a half-merged document is never written.
  if (failed) return false;
  doc.SetPosition(config, 0, 0);
  // With "devicesetting" present, no defaults are added. The result is false when nothing was
  // merged; otherwise it is whether the save worked.
  if (doc.FindElement(u"devicesetting")) return changed && doc.SaveFile(path);
  std::string dir = path.parent_path().string();
  // Gives the file's folder one trailing '/'. For example, "/data/app/UserConfig.xml" gives
  // "/data/app/", so the video path becomes "/data/app/video/". A bare file name gives an empty
  // folder and the relative paths "video/" and "shoot/".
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
  // Each section is appended after the last child of "config", unless it is
  // there already; then it gets the keys it lacks.
  for (const char16_t* section : {u"devicesetting", u"recordsetting", u"syssetting"}) {
    // Picks this section's defaults from the table, keeping the table's order.
    std::vector<std::pair<std::u16string, std::u16string>> defaults;
    for (const Key& k : keys)
      if (std::u16string_view(k.section) == section) defaults.emplace_back(k.key, k.value);
    doc.SetPosition(config, 0, 0);
    if (!doc.FindElement(section)) {
      doc.ResetMainPosition();
      while (doc.FindElement()) {
      }
      if (!doc.AddElement(section)) return false;
    }
    // The main position is now either the section that was found or the one just added.
    if (!AddMissingKeys(doc, config, doc.GetMainPosition(), defaults)) return false;
  }
  // Reached only after at least "devicesetting" was added, so the file is always saved here.
  return doc.SaveFile(path);
}

namespace {
std::filesystem::path& OverrideFile() {
  // Starts empty, which means no override; a function-local static is made on first use.
  static std::filesystem::path file;
  return file;
}
}  // namespace

void CDeviceSetting::UseFile(const std::filesystem::path& path) { OverrideFile() = path; }

// The override is read at each construction, so UseFile affects only instances made after it.
CDeviceSetting::CDeviceSetting()
    : CDeviceSetting(OverrideFile().empty() ? std::filesystem::path(platform::data_dir()) / "UserConfig.xml"
                                            : OverrideFile()) {}

// A file that fails to load leaves m_loaded false, and every Get then gives an empty text.
CDeviceSetting::CDeviceSetting(const std::filesystem::path& path) : m_path(path) { m_loaded = m_doc.LoadFile(path); }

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
  // Only the value 2 chooses 320x240; any other value gives 176x144.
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
  // Any value that converts to 0 or less gives 10.
  return fps > 0 ? fps : 10;
}

std::u16string CDeviceSetting::GetAudioInput() { return Get(u"devicesetting", u"audioinput"); }
std::u16string CDeviceSetting::GetAudioOutput() { return Get(u"devicesetting", u"audiooutput"); }
// No fallback here: whatever SettingToInt makes of the text is returned.
int32_t CDeviceSetting::GetAudioCodeRate() { return SettingToInt(Get(u"devicesetting", u"audiocoderate")); }

int32_t CDeviceSetting::GetVideoQuality() {
  std::u16string quality = Get(u"recordsetting", u"videoquality");
  // "高" gives 1 and "低" gives 3; every other text, an empty one included, gives 2.
  if (quality == u"高") return 1;
  if (quality == u"低") return 3;
  return 2;
}

std::u16string CDeviceSetting::GetVideoPath() { return Get(u"recordsetting", u"videopath"); }
std::u16string CDeviceSetting::GetPhotoFormat() { return Get(u"recordsetting", u"photoformat"); }
std::u16string CDeviceSetting::GetPhotoPath() { return Get(u"recordsetting", u"photopath"); }
