/*
 * Drives the record switch by the recorder's state. A constructed recorder gets its window, its
 * recording setup and its capture rectangle, then falls through to the start. An initialised
 * recorder starts a file named by a time stamp. Any other state stops the recording and reports
 * whether the file was written. When a start or a running write fails, the system error number
 * goes through FolderWriteReason, which the photo text also uses. CCutRecordingFinisher runs
 * FinishCutRecordings over the folders on a thread of its own, keeps the results under a mutex and
 * posts a message so the UI thread can Take them; Stop sets an atomic flag and joins.
 */
#include "classroom/VideoRecording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/CDeviceSetting.h"
#include "app/TextHelpers.h"
#include "classroom/ClassroomLog.h"
#include "media/CVideoCapture.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/audio/AudioDevice.h"
#include "app/Logging.h"

namespace {

// Why the folder cannot take a file: the system's error, 0 when it can.
int FolderProblem(const std::string& folder) {
  std::error_code ec;
  // The error_code overload reports failure instead of throwing, and it makes missing parents too.
  // An empty folder means the working directory, so nothing is made and the access check below
  // tests ".".
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  // The value is handed on as a system error number, to FolderWriteReason and to strerror.
  if (ec) return ec.value();
  // AT_EACCESS checks with the effective IDs, so a read-only disk or a folder without permission
  // gives its errno here even though it exists.
  if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

}  // namespace

RecordSwitchResult ToggleRecorder(CVideoCapture& recorder, HWND windowParent, const RECT& area,
                                  const std::u16string& videoFolder, const std::string& microphone) {
  // Starts as an unchecked switch with no message and no title; each branch fills in only what it
  // changes.
  RecordSwitchResult r;
  // The refusal says what the user can mend, after the words the program
  // always said: a microphone that does not open, a folder that takes no
  // file.
  auto hardwareFault = [&](const std::u16string& reason) {
    // Each refusal logs the recorder's own error, leaves the switch unchecked and returns a copy
    // of r; an empty reason leaves only the hardware-fault text.
    LOG4CPLUS_WARN(ClassroomLog(), "the recording does not start: " << recorder.LastError());
    r.checked = false;
    r.message = kRecordHardwareFault + reason;
    r.titleCaption = true;  // as every box of the program says
    return r;
  };
  // The microphone is chosen again before each start attempt but never during a recording. An
  // empty name asks the settings through RecorderMicrophone, which falls back to "default".
  if (recorder.GetState() != CVideoCapture::kRecording)
    recorder.SetMicrophone(microphone.empty() ? RecorderMicrophone(CDeviceSetting().GetAudioInput()) : microphone);
  switch (recorder.GetState()) {
    case CVideoCapture::kConstructed:
      // A recorder that already has a window skips Create, so a retry after a failed InitRecording
      // does not make a second window.
      if (!recorder.Window() && !recorder.Create(windowParent)) return hardwareFault({});
      if (!recorder.InitRecording()) return hardwareFault(kRecordNoMicrophone);
      // The rectangle's corners are passed as they are, not as a width and height.
      recorder.SetCaptureRect(area.left, area.top, area.right, area.bottom);
      // One click both prepares and starts a recording from the constructed state.
      [[fallthrough]];
    case CVideoCapture::kInitialised: {
      const std::u16string path = RecordingFilePath(videoFolder, GetTimeStampString());
      // A file that cannot be made is a recording that did not start, not
      // one that runs.
      if (!recorder.StartRecording(path)) {
        const std::string folder = platform::utf16_to_utf8(videoFolder);
        // The folder is probed only after the start has failed. A result of 0 means the folder
        // looked writable, so only the hardware text is shown.
        const int error = FolderProblem(folder);
        // For example, EACCES puts the permission reason between the folder name and the advice to
        // choose another folder.
        return hardwareFault(error == 0 ? std::u16string()
                                        : u"录像文件夹“" + videoFolder + u"”无法写入（" +
                                              FolderWriteReason(error, std::strerror(error)) +
                                              u"）。请在“选项设置”中换一个录像文件夹。");
      }
      LOG4CPLUS_INFO(ClassroomLog(), "recording to " << platform::utf16_to_utf8(path));
      r.checked = true;
      return r;
    }
    // Reached from the recording state and from any state not listed above.
    default:
      // a failed write not yet answered: the same word as when it is
      if (!recorder.WriteErrorText().empty()) return StopAfterWriteFailure(recorder);
      // The outcome is read only after StopRecording, which closes the file.
      recorder.StopRecording();
      r.checked = false;
      r.titleCaption = true;
      r.message = recorder.LastRecordingWritten() ? kRecordSaved : kRecordNotSaved;
      if (!recorder.LastRecordingWritten())
        LOG4CPLUS_WARN(ClassroomLog(), "the recording was not saved: " << recorder.LastError());
      return r;
  }
}

// Maps common errno values to fixed user texts; EEXIST with ENOTDIR, and EACCES with EPERM, share
// one text each.
std::u16string FolderWriteReason(int error, const std::string& text) {
  switch (error) {
    case ENOSPC:
      return u"磁盘空间已满";
    case EDQUOT:
      return u"已超出磁盘配额";
    case EFBIG:
      return u"文件超出了允许的大小";
    case EROFS:
      return u"磁盘只能读不能写";
    case EACCES:
    case EPERM:
      return u"没有写入的权限";
    case EIO:
      return u"磁盘读写出错";
    case EEXIST:
    case ENOTDIR:
      return u"这个名字已经是一个文件，不是文件夹";
    case ENOENT:
      return u"这个文件夹不存在，也无法新建";
    default:
      // A number with no case, such as ENAMETOOLONG, shows `text` converted from UTF-8; an empty
      // text gets a fixed generic wording.
      return platform::utf8_to_utf16(text.empty() ? std::string("写入出错") : text);
  }
}

std::u16string PhotoTakenText(const CLocalMediaSession::PhotoTaken& photo) {
  // A saved photo is reported only by its path.
  if (photo.saved) return u"照片已保存：" + platform::utf8_to_utf16(photo.path);
  std::u16string text = u"照片没有保存";
  // An error of 0 means no system reason is known, so only the general advice follows.
  if (photo.error)
    text += u"：照片文件夹“" + platform::utf8_to_utf16(photo.folder) + u"”无法写入（" +
            FolderWriteReason(photo.error, std::strerror(photo.error)) + u"）";
  return text + u"。请在“选项设置”中换一个照片文件夹。";
}

RecordSwitchResult StopAfterWriteFailure(CVideoCapture& recorder) {
  // The error number and text are copied before StopRecording, so the message uses the values from
  // the failure whatever stopping does to the recorder.
  const int error = recorder.WriteErrorNumber();
  const std::string text = recorder.WriteErrorText();
  recorder.StopRecording();
  // The folder is the file's parent path: "/videos/a.mp4" gives "/videos".
  const std::string folder = std::filesystem::path(recorder.FilePath()).parent_path().string();
  RecordSwitchResult r;
  r.checked = false;
  r.titleCaption = true;
  r.message = u"录像已停止：录像文件夹“" + platform::utf8_to_utf16(folder) + u"”无法再写入（" +
              FolderWriteReason(error, text) + u"）。";
  // A non-empty KeptPath means part of the recording survived. Its length has one decimal, so
  // 12.34 seconds shows as "12.3".
  if (!recorder.KeptPath().empty()) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", recorder.KeptSeconds());
    r.message += u"已录下的 " + platform::utf8_to_utf16(seconds) + u" 秒保存在“" +
                 platform::utf8_to_utf16(recorder.KeptPath()) + u"”。";
  } else {
    r.message += u"没有录下可以保存的内容。";
  }
  LOG4CPLUS_WARN(ClassroomLog(), "the recording stopped: its folder " << folder << " could not be written (" << text
                                                                      << "); " << recorder.LastError());
  return r;
}

std::u16string StopRecordingAtClose(CVideoCapture& recorder) {
  recorder.StopRecording();
  std::u16string text = u"教室已关闭，录像已停止";
  // The three cases are tried in order: a whole file written names FilePath, then a kept part
  // names its length and place, and otherwise nothing was kept.
  if (recorder.LastRecordingWritten()) {
    text += u"，录像保存在“" + platform::utf8_to_utf16(recorder.FilePath()) + u"”。";
  } else if (!recorder.KeptPath().empty()) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", recorder.KeptSeconds());
    text += u"，已录下的 " + platform::utf8_to_utf16(seconds) + u" 秒保存在“" +
            platform::utf8_to_utf16(recorder.KeptPath()) + u"”。";
  } else {
    text += u"，没有录下可以保存的内容。";
  }
  LOG4CPLUS_INFO(ClassroomLog(), "the recording stopped: the classroom closed ("
                                     << (recorder.LastRecordingWritten() ? "saved to " + recorder.FilePath()
                                                                         : std::string("not saved whole"))
                                     << ")");
  return text;
}

void CCutRecordingFinisher::Start(std::vector<std::string> folders, HWND window, UINT message) {
  // A thread that has ended but was never joined is still joinable, so a second Start does nothing
  // until Stop has joined the first.
  if (thread_.joinable()) return;
  // Cleared so that a Start after Stop walks the folders again.
  stop_ = false;
  // The folders are moved into the thread. Besides them, the thread touches only stop_, lock_ and
  // finished_.
  thread_ = std::thread([this, folders = std::move(folders), window, message] {
    platform::set_current_thread_name("cut-recordings");
    std::vector<FinishedRecording> done;
    for (const std::string& folder : folders) {
      std::vector<std::string> failed;
      // The stop predicate is passed down, so Stop ends the walk between files rather than in the
      // middle of one.
      for (FinishedRecording& f : FinishCutRecordings(folder, &failed, [this] { return stop_.load(); })) {
        LOG4CPLUS_INFO(ClassroomLog(), "a recording cut short was finished: " << f.path << ", " << f.seconds << " s");
        done.push_back(std::move(f));
      }
      for (const std::string& f : failed)
        LOG4CPLUS_WARN(ClassroomLog(), "a recording cut short could not be finished: " << f);
    }
    // When nothing was finished, no message is posted and finished_ is left as it was.
    if (done.empty()) return;
    {
      std::lock_guard<std::mutex> l(lock_);
      // Replaces any list not yet taken instead of adding to it.
      finished_ = std::move(done);
    }
    // Posted after the lock is released; the receiver is expected to call Take.
    PostMessageW(window, message, 0, 0);
  });
}

void CCutRecordingFinisher::Stop() {
  // The destructor calls Stop, so the thread never outlives the members it uses.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<FinishedRecording> CCutRecordingFinisher::Take() {
  std::lock_guard<std::mutex> l(lock_);
  // Moving the vector out leaves finished_ empty, so a second Take returns nothing until the next
  // run finishes.
  return std::move(finished_);
}

std::u16string CutRecordingsNotice(const std::vector<FinishedRecording>& finished) {
  // At most five recordings are named. Seven finished recordings give five lines and then a line
  // with the total of 7.
  constexpr size_t kNamed = 5;
  std::u16string text = u"上次的录像没有正常结束，已录下的部分已经整理好，可以播放：";
  for (size_t i = 0; i < finished.size() && i < kNamed; ++i) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", finished[i].seconds);
    text += u"\r\n" + platform::utf8_to_utf16(finished[i].path) + u"（" + platform::utf8_to_utf16(seconds) + u" 秒）";
  }
  if (finished.size() > kNamed)
    text += u"\r\n……共 " + platform::utf8_to_utf16(std::to_string(finished.size())) + u" 个录像";
  return text;
}

std::string RecorderMicrophone(const std::u16string& setting) {
  const std::string wanted = platform::utf16_to_utf8(setting);
  // An empty setting skips the device list. Otherwise the first device whose description or name
  // equals the setting gives its name.
  if (!wanted.empty())
    for (const auto& d : platform::audio::ListCaptureDevices())
      if (d.description == wanted || d.name == wanted) return d.name;
  return "default";
}
