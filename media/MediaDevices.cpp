#include "media/MediaDevices.h"

#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Text.h"
#include "platform/audio/AudioDevice.h"

namespace {
std::mutex g_folderLock;
std::string g_folder = "/dev";

// /dev/video2 before /dev/video10.
bool NodeOrder(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}
}  // namespace

void SetVideoDeviceFolder(const std::string& folder) {
  std::lock_guard<std::mutex> l(g_folderLock);
  g_folder = folder;
}

int EnumVideoCaptureDevices(std::list<std::u16string>& names) {
  std::string folder;
  {
    std::lock_guard<std::mutex> l(g_folderLock);
    folder = g_folder;
  }
  std::vector<std::string> nodes;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, "video", 5) == 0) nodes.push_back(e->d_name);
    closedir(d);
  }
  std::sort(nodes.begin(), nodes.end(), NodeOrder);
  std::list<std::u16string> found;
  for (const std::string& n : nodes) {
    std::string path = folder + "/" + n;
    int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    if (v4l2_ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
      // A device with several nodes answers for all of them in
      // capabilities; device_caps says what this node does.
      uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      if (caps & V4L2_CAP_VIDEO_CAPTURE) {
        std::string card(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
        found.push_back(platform::utf8_to_utf16(card));
      }
    }
    v4l2_close(fd);
  }
  if (found.empty()) return 1;
  names = std::move(found);
  return 0;
}

int EnumAudioInputDevices(std::list<std::u16string>& names) {
  for (const auto& d : platform::audio::ListCaptureDevices())
    names.push_back(platform::utf8_to_utf16(d.description.empty() ? d.name : d.description));
  return 0;
}

int EnumAudioOutputDevices(std::list<std::u16string>& names) {
  for (const auto& d : platform::audio::ListPlaybackDevices())
    names.push_back(platform::utf8_to_utf16(d.description.empty() ? d.name : d.description));
  return 0;
}

namespace {
using SoundLists = std::pair<std::list<std::u16string>, std::list<std::u16string>>;
std::mutex g_soundLock;
std::shared_future<SoundLists> g_sound;
}  // namespace

void PrefetchSoundDevices() {
  std::lock_guard<std::mutex> g(g_soundLock);
  if (g_sound.valid()) return;
  g_sound = std::async(std::launch::async, [] {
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
    lists = g_sound;
  }
  inputs = lists.get().first;
  outputs = lists.get().second;
}
