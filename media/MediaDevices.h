#pragma once
// The device lists the options dialog shows and the media manager resolves
// positions against: cameras, microphones and speakers by display name, in
// device order. A name's position is the index handed to the media manager.
#include <list>
#include <string>

// The cameras capture can open (ListCameraNames: streaming V4L2 nodes with
// " (2)" names for twins, and the synthetic camera when it is switched on),
// in the same order. Empties the list first and returns 0; when there is no
// camera the list keeps its content and the result is 1.
int EnumVideoCaptureDevices(std::list<std::u16string>& names);
// How many cameras EnumVideoCaptureDevices would list.
int CountVideoCaptureDevices();
// The capture and playback device lists of platform/audio (the system's
// default first, where there is one, as kDefaultSoundDeviceText); appended
// to; 0.
inline constexpr char16_t kDefaultSoundDeviceText[] = u"系统默认设备";
int EnumAudioInputDevices(std::list<std::u16string>& names);
int EnumAudioOutputDevices(std::list<std::u16string>& names);

// The two sound-device lists as the classroom's media session needs them:
// ALSA is asked once per run (a device list takes it tens of milliseconds),
// on a thread of its own from the first PrefetchSoundDevices on, so that an
// entry lists them while it waits for the server.
void PrefetchSoundDevices();
void SoundDevicesOfRun(std::list<std::u16string>& inputs, std::list<std::u16string>& outputs);

// Where the camera list looks; tests point it at a folder of their own.
void SetVideoDeviceFolder(const std::string& folder);
std::string VideoDeviceFolder();
