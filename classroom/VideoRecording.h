#pragma once
// The record switch shared by the classroom's main video area and the video
// pop-ups: by the recorder's state it prepares and starts a recording of a
// screen rectangle, or stops it and says whether the file was written.
#include <string>

#include "platform/gui/Window.h"

class CVideoCapture;

struct RecordSwitchResult {
  bool checked = false;       // the switch's new checked state
  std::u16string message;     // shown to the user when not empty
  bool titleCaption = false;  // the message carries the program's title
};

// `windowParent` is the parent of the recorder's window when it has none
// yet; `area` the recorded rectangle in screen coordinates; the file goes to
// `videoFolder` under the time stamp of its start.
RecordSwitchResult ToggleRecorder(CVideoCapture& recorder, HWND windowParent, const RECT& area,
                                  const std::u16string& videoFolder);

// The recorder's microphone for the microphone the settings name (by the
// device's description or name); "default" when none has that name.
std::string RecorderMicrophone(const std::u16string& setting);

// The texts the switch shows.
inline constexpr char16_t kRecordHardwareFault[] = u"硬件故障，无法启动录像。";
inline constexpr char16_t kRecordSaved[] = u"录像成功.";
inline constexpr char16_t kRecordNotSaved[] = u"录像没有保存成功，请检查录像文件夹。";
