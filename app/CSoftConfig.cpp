/*
 * Reads the program settings file into the public fields of the global g_SoftConfig, writing a
 * file of defaults first when none exists. It also builds the service's page addresses from those
 * fields. Load keeps the path, calls WriteDefault when the file is absent, and then calls Read,
 * which takes each value as an attribute of a section element found by name. BuildTicketUrl
 * returns a composed address, and the Set* methods store theirs in the current_* fields.
 */
#include "app/CSoftConfig.h"

#include <ctime>
#include <system_error>
#include <vector>

#include "app/CUserInfo.h"
#include "app/SettingValue.h"
#include "app/TextHelpers.h"
#include "platform/Rand.h"
#include "platform/Text.h"

CSoftConfig g_SoftConfig;

namespace {

// The service's addresses; the paths and query keys after them are fixed.
constexpr char16_t kSite[] = u"http://www.lumora.example";

// One attribute of the defaults file, named with the section element that holds it.
struct DefaultValue {
  const char16_t* section;
  const char16_t* attribute;
  std::u16string value;
};

std::vector<DefaultValue> Defaults() {
  std::u16string site = kSite;
  // A section's entries must stay together: WriteDefault starts a new section element whenever the
  // name differs from the previous entry's, so a split section would be written twice.
  return {
      {u"login_server", u"ip", u"login.lumora.example"},
      {u"login_server", u"port", u"5000"},
      {u"login_url", u"register_page", site + u"/index.php?r=Register/Register_1"},
      {u"login_url", u"GetPassword_page", site + u"/?r=login/GetPwd"},
      {u"lobby_url", u"hall_page", site + u"/index.php?r=lobby/Client"},
      {u"lobby_url", u"login_page", site + u"/index.php?r=transiens"},
      {u"lobby_url", u"help_page", u"index.php?r=help"},
      {u"lobby_url", u"account_page", u"index.php?r=ucenter/account/myaccount"},
      {u"lobby_url", u"bbs_page", u"http://bbs.lumora.example"},
      {u"lobby_url", u"web_home", site},
      {u"room_url", u"withdraw", u"index.php?r=ucenter/withdraw"},
      {u"room_url", u"recharge", u"index.php?r=ucenter/recharge"},
      {u"room_url", u"my_info", u"index.php?r=ucenter/account/index"},
      {u"room_url", u"download_courseware", u"index.php?r=lobby/downLoad"},
      {u"room_url", u"share_classroom", site + u"/index.php?r=lobby/share"},
      {u"update", u"URL", site + u"/update"},
      {u"update", u"file_name", u"JudgeUpdate.xml"},
      {u"log_switch", u"turn_on", u"true"},
      {u"log_switch", u"level", u"2"},
      {u"isp_url", u"URL", u"http://download.lumora.example/line.txt"},
      {u"keys", u"start_param", platform::utf8_to_utf16(CSoftConfig::kDefaultStartParamKey)},
      {u"keys", u"stored_password", platform::utf8_to_utf16(CSoftConfig::kDefaultPasswordKey)},
      {u"keys", u"watermark", platform::utf8_to_utf16(CSoftConfig::kDefaultWatermarkKey)},
  };
}

}  // namespace

CSoftConfig::CSoftConfig() = default;

bool CSoftConfig::Load(const std::filesystem::path& path) {
  m_path = path;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !WriteDefault(path)) return false;
  return Read(path);
}

bool CSoftConfig::WriteDefault(const std::filesystem::path& path) {
  m_doc.SetDocument();
  // The root carries a file_version attribute; each section is a child element that holds its
  // values as attributes.
  if (!m_doc.AddElement(u"config") || !m_doc.SetMainAttribute(u"file_version", u"1.1.0.0")) return false;
  std::u16string section;
  for (const DefaultValue& d : Defaults()) {
    if (section != d.section) {
      section = d.section;
      if (!m_doc.AddChildElement(section)) return false;
    }
    if (!m_doc.SetChildAttribute(d.attribute, d.value)) return false;
  }
  return m_doc.SaveFile(path);
}

bool CSoftConfig::Read(const std::filesystem::path& path) {
  m_doc.LoadFile(path);  // a damaged file still gives what could be parsed
  m_doc.SetPosition(0, 0, 0);
  // A document without a root element leaves every field as it was and still returns true.
  if (!m_doc.FindElement() || !m_doc.EnterElement()) return true;
  // Each section is looked up by its name, so one that is missing or out of
  // place leaves only its own values empty.
  auto section = [this](const char16_t* name) {
    m_doc.ResetMainPosition();
    // Resets again when the name is not found, so the attribute reads that follow do not come from
    // the previously found section.
    if (!m_doc.FindElement(name)) m_doc.ResetMainPosition();
  };
  auto attr = [this](const char16_t* name) { return m_doc.GetMainAttribute(name); };

  section(u"login_server");
  login_server_ip = attr(u"ip");
  login_server_port = SettingToInt(attr(u"port"));
  section(u"login_url");
  register_page = attr(u"register_page");
  GetPassword_page = attr(u"GetPassword_page");
  section(u"lobby_url");
  hall_page = attr(u"hall_page");
  // The hall address starts as the configured page; SetHallUrl later rebuilds it with query
  // parameters.
  current_hall_url = hall_page;
  login_page = attr(u"login_page");
  help_page = attr(u"help_page");
  account_page = attr(u"account_page");
  bbs_page = attr(u"bbs_page");
  web_home = attr(u"web_home");
  online_class = attr(u"online_class");
  section(u"room_url");
  withdraw = attr(u"withdraw");
  recharge = attr(u"recharge");
  my_info = attr(u"my_info");
  download_courseware = attr(u"download_courseware");
  share_classroom = attr(u"share_classroom");
  section(u"update");
  update_url = attr(u"URL");
  update_file_name = attr(u"file_name");
  section(u"log_switch");
  // Only the exact text "true" turns logging on.
  log_turn_on = attr(u"turn_on") == u"true";
  log_level = SettingToInt(attr(u"level"));
  section(u"isp_url");
  isp_url = attr(u"URL");
  section(u"documents");
  office_seconds = SettingToInt(attr(u"office_seconds"));
  // A missing, zero or negative value falls back to kDefaultOfficeSeconds.
  if (office_seconds <= 0) office_seconds = kDefaultOfficeSeconds;
  section(u"keys");
  std::u16string key = attr(u"start_param");
  // A key replaces the value already held only when the attribute is non-empty, so an absent
  // attribute keeps the built-in key.
  if (!key.empty()) start_param_key = platform::utf16_to_utf8(key);
  key = attr(u"stored_password");
  if (!key.empty()) password_key = platform::utf16_to_utf8(key);
  key = attr(u"watermark");
  if (!key.empty()) watermark_key = platform::utf16_to_utf8(key);
  return true;
}

std::u16string CSoftConfig::BuildTicketUrl(const CUserInfo& user, std::u16string_view target) const {
  std::u16string url = login_page;
  // Parameters are appended with '&', so login_page must already have a query part. Only the
  // target is URL-encoded, because it is itself an address inside the query.
  url += u"&ticket_code=" + platform::utf8_to_utf16(user.web_ticket);
  url += u"&userid=" + IntToSetting(user.user_id);
  url += u"&url_go=" + platform::utf8_to_utf16(UrlEncode(platform::utf16_to_utf8(target)));
  return url;
}

void CSoftConfig::SetHallUrl(int userId, bool firstVisit) {
  // Reseeds from the current second on every call, then appends one value. For example, userId 7
  // on a first visit gives hall_page + "&userid=7&refh=1&random=" followed by that number.
  platform::crt_srand(static_cast<unsigned>(std::time(nullptr)));
  current_hall_url = hall_page;
  // A user id of 0 leaves out the userid parameter.
  if (userId != 0) current_hall_url += u"&userid=" + IntToSetting(userId);
  current_hall_url += firstVisit ? u"&refh=1" : u"&refh=2";
  current_hall_url += u"&random=" + IntToSetting(platform::crt_rand());
}

void CSoftConfig::SetShareUrl(std::u16string_view title, std::u16string_view address) {
  // Title and address are appended exactly as given.
  current_share_url = share_classroom + u"&title=" + std::u16string(title) + u"&url=" + std::u16string(address);
}

void CSoftConfig::SetCourseUrl(int courseId, int periodId) {
  // courseId 3 and periodId 4, for example, give download_courseware + "&courseId=3&periodId=4".
  current_course_url =
      download_courseware + u"&courseId=" + IntToSetting(courseId) + u"&periodId=" + IntToSetting(periodId);
}
