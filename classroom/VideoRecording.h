#pragma once
// The record switch shared by the classroom's main video area and the video
// pop-ups: by the recorder's state it prepares and starts a recording of a
// screen rectangle, or stops it and says whether the file was written; and
// what the user is told of a photo.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classroom/CLocalMediaSession.h"
#include "media/CutRecording.h"
#include "platform/gui/Window.h"

class CVideoCapture;

struct RecordSwitchResult {
  bool checked = false;       // the switch's new checked state
  std::u16string message;     // shown to the user when not empty
  bool titleCaption = false;  // the message carries the program's title
};

// `windowParent` is the parent of the recorder's window when it has none
// yet; `area` the recorded rectangle in screen coordinates; the file goes to
// `videoFolder` under the time stamp of its start. A recording starts with
// `microphone` when one is named, else with the microphone the settings
// name at that moment (a choice made since the last try counts).
RecordSwitchResult ToggleRecorder(CVideoCapture& recorder, HWND windowParent, const RECT& area,
                                  const std::u16string& videoFolder, const std::string& microphone);

// The recorder's file could no longer be written (its handler was called):
// the recording stops, and the message says why, in which folder, and where
// what was recorded until then is kept.
RecordSwitchResult StopAfterWriteFailure(CVideoCapture& recorder);

// The classroom closes while the recorder records (the connection lost, the
// user put out): the recording stops, and the text tells it, naming the file
// (or where what was kept of it is).
std::u16string StopRecordingAtClose(CVideoCapture& recorder);

// The recorder's microphone for the microphone the settings name (by the
// device's description or name); "default" when none has that name.
std::string RecorderMicrophone(const std::u16string& setting);

// Finishes, on a thread of its own, the recordings that an earlier run left
// unclosed (killed, crashed, the power lost) in the recording folders, so
// that they play with their length under their own names; when it finished
// some it posts `message` to `window`, and Take gives them.
class CCutRecordingFinisher {
 public:
  ~CCutRecordingFinisher() { Stop(); }
  void Start(std::vector<std::string> folders, HWND window, UINT message);
  // Ends the walk after the file being finished, and waits for it.
  void Stop();
  std::vector<FinishedRecording> Take();

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<FinishedRecording> finished_;  // under lock_
};

// What the user is told of recordings finished at the start: where they are.
std::u16string CutRecordingsNotice(const std::vector<FinishedRecording>& finished);

// The system's reason a folder or its file could not be written, in the
// user's words where there are some, else `text` (the system's own words).
std::u16string FolderWriteReason(int error, const std::string& text);

// What the user is told of a photo: where it went, or why it went nowhere.
std::u16string PhotoTakenText(const CLocalMediaSession::PhotoTaken& photo);

// The texts the switch shows; a refusal adds its reason where it is known.
inline constexpr char16_t kRecordHardwareFault[] = u"硬件故障，无法启动录像。";
inline constexpr char16_t kRecordNoMicrophone[] =
    u"录像要录下声音，但麦克风无法打开。请在“选项设置”中选择可用的麦克风。";
inline constexpr char16_t kRecordSaved[] = u"录像成功.";
inline constexpr char16_t kRecordNotSaved[] = u"录像没有保存成功，请检查录像文件夹。";
