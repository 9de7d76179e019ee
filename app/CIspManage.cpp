#include "app/CIspManage.h"

#include <fstream>
#include <iterator>

#include "app/CSoftConfig.h"
#include "app/CUrlGetfile.h"
#include "app/CXmlDoc.h"
#include "app/SettingValue.h"
#include "platform/Text.h"
#include "platform/appdata.h"

std::unique_ptr<CIspManage> CIspManage::s_instance;

CIspManage* CIspManage::GetInstance() {
  if (!s_instance) {
    s_instance.reset(new CIspManage());
    s_instance->Load();
  }
  return s_instance.get();
}

void CIspManage::DestroyInstance() { s_instance.reset(); }

CIspManage::CIspManage() : m_path(std::filesystem::path(platform::data_dir()) / "UserConfig.xml") {
  m_names = {{0, u"自动"}, {1, u"电信"}, {2, u"联通"}, {3, u"移动"}, {4, u"教育网"}, {5, u"局域网"}, {6, u"多线机房"}};
}

std::u16string CIspManage::GetIspName(int32_t n) const {
  // -1 stands for the current line; a number missing from m_names gives an empty text.
  auto it = m_names.find(n == -1 ? m_curIsp.load() : n);
  return it == m_names.end() ? std::u16string() : it->second;
}

void CIspManage::SetCurIsp(int32_t n) {
  // Saves even when the value is unchanged, since Save itself skips an identical value, but the
  // listener runs only for a real change.
  const int32_t before = m_curIsp.exchange(n);
  Save();
  if (before != n && m_changed) m_changed();
}

std::u16string CIspManage::LineButtonText(bool loggedIn, int32_t serverInUse) const {
  switch (m_curIsp.load()) {
    case 1:
      return u"电信";
    case 2:
      return u"联通";
    case 0:
      if (loggedIn) return serverInUse == 1 ? u"联通" : u"电信";
      break;
    default:
      break;
  }
  return GetIspName(-1);
}

void CIspManage::Load() {
  CXmlDoc doc;
  // An unreadable file leaves the line as it was; a readable file without the key resets the line
  // to 0.
  if (!doc.LoadFile(m_path)) return;
  doc.SetPosition(0, 0, 0);
  if (doc.FindElement() && doc.EnterElement() && doc.FindElement(u"syssetting") && doc.EnterElement() &&
      doc.FindElement(u"isp"))
    m_curIsp = SettingToInt(doc.GetMainElementText());
  else
    m_curIsp = 0;
}

void CIspManage::Save() {
  CXmlDoc doc;
  if (!doc.LoadFile(m_path)) return;
  doc.SetPosition(0, 0, 0);
  // Adds "config" only when no root element is found. The empty loops below step past the last
  // child, so each new element is appended after the existing ones.
  if (!doc.FindElement() && !doc.AddElement(u"config")) return;
  doc.EnterElement();
  if (!doc.FindElement(u"syssetting")) {
    while (doc.FindElement()) {
    }
    if (!doc.AddElement(u"syssetting")) return;
  }
  doc.EnterElement();
  if (!doc.FindElement(u"isp")) {
    while (doc.FindElement()) {
    }
    if (!doc.AddElement(u"isp")) return;
  }
  // The login applies the line shown, mostly the one already kept: a synced
  // rewrite of the file then would only delay the way into the classroom.
  const std::u16string line = IntToSetting(m_curIsp);
  if (doc.GetMainElementText() == line) return;
  // The file is written only when the text differs and could be set.
  if (doc.SetMainElementText(line)) doc.SaveFile(m_path);
}

int32_t CIspManage::LineFromReply(std::string_view reply) {
  switch (SettingToInt(platform::utf8_to_utf16(reply))) {
    case 0:
      return 1;
    case 1:
      return 2;
    default:
      return 0;
  }
}

int CIspManage::DetectLine(const std::string& url, const std::filesystem::path& file) {
  if (url.empty() || file.empty()) return -1;
  // The whole answer is read back from the file once the transfer is done,
  // so a number split across two received blocks still reads as one.
  CUrlGetfile download;
  int result = download.Download(url.c_str(), file.c_str(), 0, false);
  // Keeps every failure negative: a negative code is passed on, and a positive code n becomes
  // -n-100, so 5 gives -105.
  if (result != 0) return result < 0 ? result : -result - 100;
  std::ifstream in(file, std::ios::binary);
  std::string reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty list counts as arrived (0) but changes nothing.
  if (reply.empty()) return 0;
  int32_t line = LineFromReply(reply);
  if (line != 0) SetCurIsp(line);
  return 0;
}

namespace {
CIspManage::DetectRunner& Runner() {
  // Empty until SetDetectRunner installs one, which sends AutoDetectIsp down the inline path.
  static CIspManage::DetectRunner runner;
  return runner;
}
}  // namespace

void CIspManage::SetDetectRunner(DetectRunner runner) { Runner() = std::move(runner); }

void CIspManage::AutoDetectIsp(HWND over, std::function<void()> done) {
  if (Runner()) {
    Runner()(over, [done = std::move(done)](bool worked) {
      // the manager of then: it may have been made again since
      if (!worked) CIspManage::GetInstance()->SetCurIsp(1);
      if (done) done();
    });
    return;
  }
  std::filesystem::path file = std::filesystem::path(platform::data_dir()) / "isp.txt";
  if (DetectLine(platform::utf16_to_utf8(g_SoftConfig.isp_url), file) != 0) SetCurIsp(1);
  if (done) done();
}
