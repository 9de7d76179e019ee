#include "dialogs/CDlgOptions.h"

#include <algorithm>
#include <utility>

#include "app/CUserInfo.h"
#include "app/CUserSettingManage.h"
#include "app/Logging.h"
#include "app/MessageBox.h"
#include "app/RememberedPassword.h"
#include "app/ShellHelpers.h"
#include "classroom/CRoomSession.h"
#include "classroom/CLocalMediaSession.h"
#include "classroom/ClassDialogs.h"
#include "dialogs/CMenuWindow.h"
#include "dialogs/DialogsLog.h"
#include "media/MediaDevices.h"
#include "platform/Text.h"
#include "platform/appdata.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindowManager.h"

using namespace options;

namespace {

constexpr const char16_t* kSize1 = u"DlgOptionsSelectDevice1";
constexpr const char16_t* kSize2 = u"DlgOptionsSelectDevice2";
constexpr const char16_t* kCamera = u"DlgOptionsComboboxDevice";
constexpr const char16_t* kFps = u"DlgOptionsComboboxFPS";
constexpr const char16_t* kMicrophone = u"DlgOptionsComboboxInputDevice";
constexpr const char16_t* kSpeaker = u"DlgOptionsComboboxOutputDevice";
constexpr const char16_t* kRate = u"DlgOptionsComboboxSamplerate";
constexpr const char16_t* kQuality = u"DlgOptionsComboboxQuality";
constexpr const char16_t* kVideoPath = u"DlgOptionsComboboxVideoPath";
constexpr const char16_t* kFormat = u"DlgOptionsComboboxImageFormat";
constexpr const char16_t* kPhotoPath = u"DlgOptionsComboboxImagePath";
constexpr const char16_t* kAutoStart = u"dlgoptions_checkbox_autowindows";
constexpr const char16_t* kAutoLogin = u"dlgoptions_checkbox_autologin";
constexpr const char16_t* kTrialTip = u"dlgoptions_checkbox_testlistenendtip";
// Posted from the thread that saw the folder's opener fail (wParam: its status).
constexpr UINT kFolderNotOpened = WM_APP + 0x131;

std::vector<std::u16string> RealDevices(CDlgOptions::DeviceKind kind) {
  std::list<std::u16string> names;
  switch (kind) {
    case CDlgOptions::DeviceKind::Camera:
      EnumVideoCaptureDevices(names);
      break;
    case CDlgOptions::DeviceKind::Microphone:
      EnumAudioInputDevices(names);
      break;
    case CDlgOptions::DeviceKind::Speaker:
      EnumAudioOutputDevices(names);
      break;
  }
  return {names.begin(), names.end()};
}

std::u16string Account() { return g_UserInfo.login_account; }

std::u16string Title() { return LoadResString(kIdsProductTitle); }

// Automatic login logs in with the remembered password: the password of this
// login is remembered with it (the login window ticks both alike). The file
// says so only once the keyring has it; the dialog has gone by then, and a
// keyring that refuses or does not answer in time is told over `owner`.
void KeepAutoLogin(const std::u16string& account, HWND owner) {
  auto kept = [account, owner](const KeyringAnswer& answer) {
    if (answer.ok) {
      g_UserSetting.SetRememberPassword(account, true);
      g_UserSetting.SetAutoLogin(account, true);
      return;
    }
    g_UserSetting.SetAutoLogin(account, false);
    LOG4CPLUS_WARN(DialogsLog(), "automatic login is not set: the password could not be remembered");
    TellBox(answer.timedOut ? kPasswordNotKeptSlowText : kPasswordNotKeptText,
            BoxFor(owner && IsWindow(owner) ? owner : nullptr), Title().c_str());
  };
  // a login without a digest of its own (a web ticket's) keeps the one
  // remembered, when there is one
  if (g_UserInfo.password_digest.empty())
    LookUpDigestLater(account, kept);
  else
    RememberDigestLater(account, g_UserInfo.password_digest, kept);
}

}  // namespace

CDlgOptions::CDlgOptions() : CDlgOptions(std::filesystem::path(platform::data_dir()) / "UserConfig.xml") {}

CDlgOptions::CDlgOptions(std::filesystem::path file)
    : CSkinDialog(u"DlgOptions", WithoutSkin::kEnd),
      devices(&RealDevices),
      chooseFolder(&platform::OpenFileDialog),
      openFolder(
          [](const std::u16string& f, std::function<void(int)> failed) { return OpenFolder(f, std::move(failed)); }),
      setAutoStart([](bool on, std::u16string_view name) { return SetAutoStart(on, name); }),
      m_file(std::move(file)) {}

CDlgOptions::~CDlgOptions() { m_life.reset(); }

std::u16string CDlgOptions::Setting(int section, const char16_t* key) const { return GetSetting(m_file, section, key); }

bool CDlgOptions::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) EndDialog(kOptionsEnded);
      return true;
    case kFolderNotOpened:
      LOG4CPLUS_WARN(DialogsLog(), "the folder's opener ended with " << static_cast<int>(wParam) << ": "
                                                                     << platform::utf16_to_utf8(m_openedFolder));
      FolderNotOpened(kOpenUrlNoHandler);
      return true;
    case WM_SKIN_NOTIFY: {
      const std::u16string name = NotifySender(wParam);
      const int code = NotifyCode(lParam);
      if (code == DU_EVENT_MOUSEHOVER || code == DU_EVENT_MOUSELEAVE) return true;  // the skin shows the tips
      if (code != 1) return true;
      if (name == u"sys_button_min") {
        ShowWindow(hwnd, SW_SHOWMINIMIZED);
      } else if (name == u"sys_button_max") {
        ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
      } else if (name == u"sys_button_close" || name == u"dlg_button_close" || name == u"Button") {
        EndDialog(kOptionsEnded);
      } else if (name == u"dlg_button_ok") {
        OnSave();
      } else if (name == kFps || name == kRate || name == kQuality || name == kFormat || name == kCamera ||
                 name == kMicrophone || name == kSpeaker || name == kVideoPath || name == kPhotoPath) {
        OnDropDown(name);
      } else if (name == kSize1 || name == kSize2) {
        SelectSize(name == kSize1);
      } else if (name == u"DlgOptionsButtonSelectVideoPath" || name == u"DlgOptionsButtonSelectImagePath") {
        OnChooseFolder(name == u"DlgOptionsButtonSelectVideoPath");
      } else if (name == u"DlgOptionsButtonOpenVideoPath" || name == u"DlgOptionsButtonOpenImagePath") {
        OnOpenFolder(name == u"DlgOptionsButtonOpenVideoPath");
      }
      return true;
    }
    default:
      return false;
  }
}

void CDlgOptions::SelectSize(bool first) {
  SetPluginChecked(kSize1, first);
  SetPluginChecked(kSize2, !first);
}

BOOL CDlgOptions::OnInitDialog() {
  CenterWindow(GetWindow(m_hWnd, GW_OWNER));
  SelectSize(false);
  LoadControls();
  // Whether this desktop keeps passwords is asked off this thread; the box is
  // offered meanwhile, and where the keyring does not answer in time, and
  // what it then says at OK is told.
  m_life = std::make_shared<CDlgOptions*>(this);
  CheckSecretStoreLater([life = std::weak_ptr<CDlgOptions*>(m_life)](const KeyringAnswer& answer) {
    auto self = life.lock();
    if (!self || !*self || !(*self)->m_hWnd || answer.ok || answer.timedOut) return;
    CDlgOptions& dialog = **self;
    dialog.m_canRemember = false;
    dialog.SetPluginChecked(kAutoLogin, false);
    if (duPlugin* box = dialog.Plugin(kAutoLogin)) {
      box->disable(TRUE);
      box->tooltip(kNoSecretStoreTip);
      box->Redraw(TRUE);
    }
  });
  m_videoHistory = LoadPathHistory(m_file, u"videopathopt");
  m_photoHistory = LoadPathHistory(m_file, u"photopathopt");

  auto fill = [this](const char16_t* control, const std::u16string& value) {
    if (PluginText(control).empty()) SetPluginText(control, value);
  };
  auto first = [this](DeviceKind kind) {
    const auto list = devices(kind);
    return list.empty() ? std::u16string() : list.front();
  };
  fill(kCamera, first(DeviceKind::Camera));
  fill(kMicrophone, first(DeviceKind::Microphone));
  fill(kSpeaker, first(DeviceKind::Speaker));
  fill(kFps, u"10");
  fill(kRate, u"44100");
  fill(kQuality, u"中");
  fill(kVideoPath, DefaultVideoFolder(m_file));
  fill(kPhotoPath, DefaultPhotoFolder(m_file));
  fill(kFormat, u"JPG");
  // the account's part of the same file
  CUserSettingManage accounts;
  accounts.Load(m_file);
  SetPluginChecked(kTrialTip, !Account().empty() && !accounts.GetShowPrompt(Account()));
  return TRUE;
}

void CDlgOptions::LoadControls() {
  CXmlDoc probe;
  if (!probe.LoadFile(m_file)) return;
  const std::u16string size = Setting(kDeviceSection, u"videosize");
  if (!size.empty()) SelectSize(size == u"1");
  const std::pair<const char16_t*, std::pair<int, const char16_t*>> boxes[] = {
      {kCamera, {kDeviceSection, u"videodevice"}},    {kFps, {kDeviceSection, u"videofps"}},
      {kMicrophone, {kDeviceSection, u"audioinput"}}, {kSpeaker, {kDeviceSection, u"audiooutput"}},
      {kRate, {kDeviceSection, u"audiocoderate"}},    {kQuality, {kRecordSection, u"videoquality"}},
      {kVideoPath, {kRecordSection, u"videopath"}},   {kFormat, {kRecordSection, u"photoformat"}},
      {kPhotoPath, {kRecordSection, u"photopath"}},
  };
  for (const auto& [control, key] : boxes) SetPluginText(control, Setting(key.first, key.second));
  SetPluginChecked(kAutoStart, Setting(kSystemSection, u"autostart") == u"1");
  CUserSettingManage accounts;
  accounts.Load(m_file);
  std::u16string stored;
  bool remember = false, autoLogin = false;
  accounts.GetLoginInfo(Account(), stored, remember, autoLogin);
  SetPluginChecked(kAutoLogin, autoLogin);
}

void CDlgOptions::OnDropDown(const std::u16string& control) {
  std::vector<std::u16string> items;
  // a device list without devices says so rather than open empty
  std::u16string none;
  if (control == kFps)
    items = {u"5", u"10", u"15"};
  else if (control == kRate)
    items = {u"22050", u"44100", u"48000"};
  else if (control == kQuality)
    items = {u"高", u"中", u"低"};
  else if (control == kFormat)
    items = {u"JPG", u"BMP", u"GIF", u"PNG"};
  else if (control == kCamera) {
    items = devices(DeviceKind::Camera);
    none = u"没有找到摄像头";
  } else if (control == kMicrophone) {
    items = devices(DeviceKind::Microphone);
    none = u"没有找到麦克风";
  } else if (control == kSpeaker) {
    items = devices(DeviceKind::Speaker);
    none = u"没有找到扬声器";
  } else {
    for (const auto& entry : control == kVideoPath ? m_videoHistory : m_photoHistory)
      if (!entry.empty()) items.push_back(entry);
    // The folder in use is offered too: a list without history (a new
    // user's) is never an empty box.
    const std::u16string current = PluginText(control.c_str());
    if (!current.empty() && std::find(items.begin(), items.end(), current) == items.end()) items.push_back(current);
  }
  duPlugin* anchor = Plugin(control.c_str());
  duWindowManager* manager = duWindowManager::Instance();
  if (!anchor || !manager) return;
  RECT r{};
  anchor->GetRect(&r);
  CComboPopupList list(manager);
  for (const auto& item : items) list.AddItem(item.c_str(), 0);
  list.SetEmptyNote(none);
  list.ShowList(m_hWnd, anchor, r.right - r.left, 80, u"combobox_popup_list", u"combobox_popup_listbox", nullptr);
  InvalidateRect(m_hWnd, &r, FALSE);
}

void CDlgOptions::OnChooseFolder(bool video) {
  platform::FileDialogRequest request;
  request.kind = platform::FileDialogKind::Folder;
  request.owner = m_hWnd;
  request.title = video ? u"请选择视频保存路径" : u"请选择截图保存路径";
  request.folder = PluginText(video ? kVideoPath : kPhotoPath);
  // The chooser shows and returns; it goes with this dialog, answering
  // nothing.
  m_chooser =
      chooseFolder(request, [this, video](const platform::FileDialogAnswer& answer) { FolderChosen(video, answer); });
}

void CDlgOptions::FolderChosen(bool video, const platform::FileDialogAnswer& answer) {
  if (!answer.chosen) {
    if (!answer.error.empty()) LOG4CPLUS_WARN(DialogsLog(), "the folder chooser failed: " << answer.error);
    return;
  }
  std::u16string formed;
  switch (CheckChosenFolder(answer.path, &formed)) {
    case FolderCheck::TooLong:
      Tell(video ? u"您选择的保存路径太长，会引起录像保存异常，\r\n不能超过220个字符。"
                 : u"您选择的保存路径太长，会引起图像保存异常，\r\n不能超过220个字符。");
      return;
    case FolderCheck::HasSeparator:
      LOG4CPLUS_INFO(DialogsLog(), "a folder holding \"*\" was refused: " << platform::utf16_to_utf8(formed));
      Tell(u"保存路径中不能含有“*”字符，请选择其他文件夹。");
      return;
    case FolderCheck::Accepted:
      SetPluginText(video ? kVideoPath : kPhotoPath, formed);
      return;
  }
}

void CDlgOptions::OnOpenFolder(bool video) {
  m_openedFolder = PluginText(video ? kVideoPath : kPhotoPath);
  // xdg-open runs and may find no file manager only afterwards: that comes
  // back as a message to this dialog (dropped when it is closed by then).
  const HWND dialog = m_hWnd;
  const int r = openFolder(
      m_openedFolder, [dialog](int status) { PostMessageW(dialog, kFolderNotOpened, static_cast<WPARAM>(status), 0); });
  if (r > 32) return;
  LOG4CPLUS_WARN(DialogsLog(), "the folder was not opened (" << r << "): " << platform::utf16_to_utf8(m_openedFolder));
  FolderNotOpened(r);
}

void CDlgOptions::FolderNotOpened(int result) {
  if (result == kOpenUrlEmpty) return;
  const std::u16string text =
      result == kOpenUrlFileNotFound
          ? u"文件夹“" + m_openedFolder + u"”不存在，请选择其他文件夹。"
          : u"无法打开文件夹“" + m_openedFolder + u"”：没有找到可以显示文件夹的程序（文件管理器）。";
  Tell(text);
}

void CDlgOptions::Tell(const std::u16string& text, unsigned type, std::function<void()> then) {
  // the box goes with the dialog, as what it told was about the dialog
  m_notice = OpenMessageBox(text, type, m_hWnd, Title().c_str(), [then = std::move(then)](int button) {
    if (button != kBoxGone && then) then();
  });
}

void CDlgOptions::OnSave() {
  bool ok = SetSetting(m_file, kDeviceSection, u"videosize", IsPluginChecked(kSize1) ? u"1" : u"2");
  const std::pair<const char16_t*, std::pair<int, const char16_t*>> boxes[] = {
      {kCamera, {kDeviceSection, u"videodevice"}},    {kFps, {kDeviceSection, u"videofps"}},
      {kMicrophone, {kDeviceSection, u"audioinput"}}, {kSpeaker, {kDeviceSection, u"audiooutput"}},
      {kRate, {kDeviceSection, u"audiocoderate"}},    {kQuality, {kRecordSection, u"videoquality"}},
      {kVideoPath, {kRecordSection, u"videopath"}},   {kFormat, {kRecordSection, u"photoformat"}},
      {kPhotoPath, {kRecordSection, u"photopath"}},
  };
  for (const auto& [control, key] : boxes) ok = SetSetting(m_file, key.first, key.second, PluginText(control)) && ok;
  const bool autoStart = IsPluginChecked(kAutoStart);
  ok = SetSetting(m_file, kSystemSection, u"autostart", autoStart ? u"1" : u"0") && ok;
  if (!setAutoStart(autoStart, kAutoStartName))
    LOG4CPLUS_WARN(DialogsLog(), "the automatic start could not be " << (autoStart ? "set up" : "removed"));

  // the account settings live in the same file: read it again so that their
  // save keeps what was just written
  g_UserSetting.Load(m_file);
  const std::u16string account = Account();
  if (!account.empty()) {
    g_UserSetting.SetShowPrompt(account, !IsPluginChecked(kTrialTip));
    if (m_canRemember && IsPluginChecked(kAutoLogin))
      KeepAutoLogin(account, GetWindow(m_hWnd, GW_OWNER));
    else
      g_UserSetting.SetAutoLogin(account, false);
  }

  UpdatePathHistory(m_photoHistory, PluginText(kPhotoPath));
  SavePathHistory(m_file, u"photopathopt", m_photoHistory);
  UpdatePathHistory(m_videoHistory, PluginText(kVideoPath));
  SavePathHistory(m_file, u"videopathopt", m_videoHistory);
  if (!ok) LOG4CPLUS_ERROR(DialogsLog(), "the options could not all be saved to " << m_file.string());

  bool speaking = false;
  if (const auto visit = m_visitNow ? m_visitNow() : nullptr) {
    // What the others say is heard on the speaker chosen now, not only
    // from the next speech on.
    CLocalMediaSession::GetInstance().ApplySpeakerChoice();
    const CUserListItem* me = visit->Room().FindUser(visit->UserId());
    // A microphone or speaker chosen in place of one that failed is opened
    // now: the speaker could not speak again on his own before the next
    // speech was handed to him. The next speech is for devices that work.
    const auto reopened = CLocalMediaSession::GetInstance().ReopenFailedDevices();
    speaking = me && me->media_state == 3 && !reopened.microphone;
  }
  if (!speaking) return EndDialog(kOptionsEnded);
  // told first, over the dialog, which closes once it was read
  Tell(u"您已进入教室中，本次设置将会在下次发言时生效", 0, [this] { EndDialog(kOptionsEnded); });
}

void RegisterOptionsDialog() {
  GetClassDialogs().options = [](HWND owner, VisitNow visitNow) {
    // one at a time, from the main window, the tray or the classroom: asked
    // for again, the open one comes up
    if (auto* open = OpenDialogOf<CDlgOptions>()) return RaiseDialog(*open);
    auto dialog = std::make_unique<CDlgOptions>();
    dialog->SetSession(std::move(visitNow));
    OpenDialog(std::move(dialog), BoxFor(owner));
  };
}
