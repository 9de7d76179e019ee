#pragma once
// Records of the requests the classroom makes in more than one place. The
// classroom and the sender are left out: the visit's requests give them.
#include <cstdint>

#include "protocol/room_server_records.h"

// A record whose one field is the participant it concerns.
template <class Record>
Record ToUser(int32_t userId) {
  Record record;
  record.to_user_id = userId;
  return record;
}

// Starts (action 1) or stops (action 2) `userId`'s speech, with the camera
// and sound it speaks with.
inline lum::room_server::MediaReq MediaRecord(int32_t userId, int16_t action, int16_t videoSizeType = 0,
                                              int16_t videoFrameRate = 0, int32_t audioSampleRate = 0) {
  auto record = ToUser<lum::room_server::MediaReq>(userId);
  record.action = action;
  record.media_device_info.video_size_type = videoSizeType;
  record.media_device_info.video_frame_rate = videoFrameRate;
  record.media_device_info.audio_sample_rate = audioSampleRate;
  return record;
}
