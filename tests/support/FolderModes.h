#pragma once
// Root writes into any folder: while a FolderModesHold lives, the calling
// thread has not the capabilities that allow it, so a folder's mode holds
// for it as for any user.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

class FolderModesHold {
 public:
  FolderModesHold() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct dropped[2];
    std::memcpy(dropped, saved_, sizeof dropped);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) dropped[0].effective &= ~(1u << cap);
    held_ = syscall(SYS_capset, &header_, dropped) == 0;
  }
  ~FolderModesHold() {
    if (held_) syscall(SYS_capset, &header_, saved_);
  }
  FolderModesHold(const FolderModesHold&) = delete;
  FolderModesHold& operator=(const FolderModesHold&) = delete;
  bool Held() const { return held_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool held_ = false;
};
