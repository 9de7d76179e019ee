#pragma once
// The settings dialog: camera, frame rate and picture size; microphone,
// speaker and sample rate; recording quality and folder; snapshot format and
// folder; start with the desktop session; automatic login; the trial tip.
// Nothing is written before OK; it always ends with 204.
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "classroom/CRoomSession.h"
#include "dialogs/OptionsFile.h"
#include "platform/widgets/Dialogs.h"
#include "app/MessageBox.h"
#include "app/skin/SkinDialog.h"

inline constexpr int kOptionsEnded = 204;
inline constexpr const char16_t* kAutoStartName = u"TavoClient";

class CDlgOptions : public CSkinDialog {
 public:
  enum class DeviceKind { Camera, Microphone, Speaker };
  // The program's "UserConfig.xml".
  CDlgOptions();
  explicit CDlgOptions(std::filesystem::path file);
  ~CDlgOptions() override;
  // The visit the user is in, whose speaker and speech the saved options
  // reach at once: read when they are saved, as the class may have been
  // entered again (or left) while the dialog was open.
  void SetSession(VisitNow visitNow) { m_visitNow = std::move(visitNow); }

  // Seams, the real ones by default: the device lists, the folder chooser
  // (as platform::OpenFileDialog: it shows and returns, and its answer comes
  // later; it goes with what it returns), the shell that opens a folder (as
  // OpenFolder: a failure found later is told to `failed`, from any thread),
  // and the automatic start.
  std::function<std::vector<std::u16string>(DeviceKind)> devices;
  std::function<std::unique_ptr<platform::OpenDialogRun>(const platform::FileDialogRequest&,
                                                         std::function<void(platform::FileDialogAnswer)>)>
      chooseFolder;
  std::function<int(const std::u16string& folder, std::function<void(int status)> failed)> openFolder;
  std::function<bool(bool on, std::u16string_view name)> setAutoStart;

  const options::PathHistory& VideoHistory() const { return m_videoHistory; }
  const options::PathHistory& PhotoHistory() const { return m_photoHistory; }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  BOOL OnInitDialog() override;
  void LoadControls();
  void OnSave();
  void OnDropDown(const std::u16string& control);
  void OnChooseFolder(bool video);
  void FolderChosen(bool video, const platform::FileDialogAnswer& answer);
  void OnOpenFolder(bool video);
  // The folder could not be shown: the user is told which, and why.
  void FolderNotOpened(int result);
  // A box over the dialog that goes with it (a warning, or of `type`);
  // `then` once it was answered.
  void Tell(const std::u16string& text, unsigned type = 0x30, std::function<void()> then = {});
  void SelectSize(bool first);
  std::u16string Setting(int section, const char16_t* key) const;

  std::filesystem::path m_file;
  VisitNow m_visitNow;
  // no secret service answered "none here": automatic login (which
  // remembers the password) is offered
  bool m_canRemember = true;
  // The keyring's answer finds the dialog through it while it is open.
  std::shared_ptr<CDlgOptions*> m_life;
  options::PathHistory m_videoHistory;
  options::PathHistory m_photoHistory;
  std::u16string m_openedFolder;                       // the folder 打开 was last given
  std::unique_ptr<IOpenMessageBox> m_notice;           // the last box told over the dialog
  std::unique_ptr<platform::OpenDialogRun> m_chooser;  // the folder chooser, while up
};

// The options from the classroom window (classroom/ClassDialogs.h).
void RegisterOptionsDialog();
