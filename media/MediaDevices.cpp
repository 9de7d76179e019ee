/*
 * Lists cameras and sound devices by display name for the options dialog and the media session.
 * Camera names come from ListCameraNames, converted to UTF-16, and sound names come from
 * platform/audio. Both sound lists are gathered once per process on an async thread, and later
 * callers wait on its shared future, which is kept under g_soundLock.
 */
#include "media/MediaDevices.h"

#include <future>
#include <list>
#include <mutex>
#include <utility>

#include "media/CSampleGrabberCB.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/audio/AudioDevice.h"

namespace {
std::mutex g_folderLock;
std::string g_folder = "/dev";
}  // namespace

void SetVideoDeviceFolder(const std::string& folder) {
  std::lock_guard<std::mutex> l(g_folderLock);
  g_folder = folder;
}

std::string VideoDeviceFolder() {
  std::lock_guard<std::mutex> l(g_folderLock);
  return g_folder;
}

// The options dialog offers exactly the names capture opens by: a name the
// dialog saves that capture cannot find leaves the user without a camera.
int EnumVideoCaptureDevices(std::list<std::u16string>& names) {
  std::list<std::u16string> found;
  for (const std::string& name : ListCameraNames()) found.push_back(platform::utf8_to_utf16(name));
  // Because the names are built in `found` first, the caller's list changes only when there is at
  // least one camera.
  if (found.empty()) return 1;
  names = std::move(found);
  return 0;
}

int CountVideoCaptureDevices() { return int(ListCameraNames().size()); }

namespace {
std::u16string Said(const platform::audio::DeviceInfo& d) {
  // The system default device shows as kDefaultSoundDeviceText; any other device shows its
  // description, or its name when the description is empty.
  if (d.name == "default") return kDefaultSoundDeviceText;
  return platform::utf8_to_utf16(d.description.empty() ? d.name : d.description);
}
}  // namespace

int EnumAudioInputDevices(std::list<std::u16string>& names) {
  for (const auto& d : platform::audio::ListCaptureDevices()) names.push_back(Said(d));
  return 0;
}

int EnumAudioOutputDevices(std::list<std::u16string>& names) {
  for (const auto& d : platform::audio::ListPlaybackDevices()) names.push_back(Said(d));
  return 0;
}

namespace {
using SoundLists = std::pair<std::list<std::u16string>, std::list<std::u16string>>;
std::mutex g_soundLock;
std::shared_future<SoundLists> g_sound;
}  // namespace

void PrefetchSoundDevices() {
  std::lock_guard<std::mutex> g(g_soundLock);
  // Once a future exists, later calls return at once, so the device lists are gathered only once
  // per run.
  if (g_sound.valid()) return;
  g_sound = std::async(std::launch::async, [] {
              platform::set_current_thread_name("sound-devices");
              SoundLists lists;
              EnumAudioInputDevices(lists.first);
              EnumAudioOutputDevices(lists.second);
              return lists;
            }).share();
}

void SoundDevicesOfRun(std::list<std::u16string>& inputs, std::list<std::u16string>& outputs) {
  PrefetchSoundDevices();
  std::shared_future<SoundLists> lists;
  {
    std::lock_guard<std::mutex> g(g_soundLock);
    // The future is copied under the lock and waited on after the lock is released, so a caller
    // blocked in get() does not hold up PrefetchSoundDevices.
    lists = g_sound;
  }
  inputs = lists.get().first;
  outputs = lists.get().second;
}
