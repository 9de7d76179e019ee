#include "classroom/VideoRecording.h"

#include "app/TextHelpers.h"
#include "media/CVideoCapture.h"
#include "platform/Text.h"
#include "platform/audio/AudioDevice.h"
#include "program/Program.h"

RecordSwitchResult ToggleRecorder(CVideoCapture& recorder, HWND windowParent, const RECT& area,
                                  const std::u16string& videoFolder) {
  RecordSwitchResult r;
  auto hardwareFault = [&] {
    LOG_WARN("the recording does not start: " << recorder.LastError());
    r.checked = false;
    r.message = kRecordHardwareFault;
    r.titleCaption = false;
    return r;
  };
  switch (recorder.GetState()) {
    case CVideoCapture::kConstructed:
      if (!recorder.Window() && !recorder.Create(windowParent)) return hardwareFault();
      if (!recorder.InitRecording()) return hardwareFault();
      recorder.SetCaptureRect(area.left, area.top, area.right, area.bottom);
      [[fallthrough]];
    case CVideoCapture::kInitialised: {
      const std::u16string path = RecordingFilePath(videoFolder, GetTimeStampString());
      // A file that cannot be made is a recording that did not start, not
      // one that runs.
      if (!recorder.StartRecording(path)) return hardwareFault();
      LOG_INFO("recording to " << platform::utf16_to_utf8(path));
      r.checked = true;
      return r;
    }
    default:
      recorder.StopRecording();
      r.checked = false;
      r.titleCaption = true;
      r.message = recorder.LastRecordingWritten() ? kRecordSaved : kRecordNotSaved;
      if (!recorder.LastRecordingWritten()) LOG_WARN("the recording was not saved: " << recorder.LastError());
      return r;
  }
}

std::string RecorderMicrophone(const std::u16string& setting) {
  const std::string wanted = platform::utf16_to_utf8(setting);
  if (!wanted.empty())
    for (const auto& d : platform::audio::ListCaptureDevices())
      if (d.description == wanted || d.name == wanted) return d.name;
  return "default";
}
