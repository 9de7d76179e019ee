#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The record that travels through a stage: a head of type and data length,
// then `length` data bytes. Events are copied byte for byte into ring slots
// that are not aligned for what the data holds, so data is only ever read and
// written with memcpy (sl_seda_event_put / sl_seda_event_get).
struct SL_Seda_Event {
  int32_t type;
  int32_t length;
};

enum : int32_t {
  SEDA_EVENT_IDLE = 0,
  SEDA_EVENT_TIMER = 1,
  SEDA_EVENT_RPC_MESSAGE = 10,
};

inline constexpr int SEDA_EVENT_HEAD_SIZE = static_cast<int>(sizeof(SL_Seda_Event));
// Timer event data: the i32 queue index (-1 for the plain queue), then the timer pointer.
inline constexpr int SEDA_EVENT_TIMER_LENGTH = 4 + static_cast<int>(sizeof(void*));
// Received-message event data: handler, callback and message object pointers.
inline constexpr int SEDA_EVENT_RPC_MESSAGE_LENGTH = 3 * static_cast<int>(sizeof(void*));

// An event with room for N data bytes, laid out exactly as a ring slot holds it.
template <int N>
struct SL_Seda_EventRecord {
  SL_Seda_Event head;
  unsigned char data[N];
};

inline unsigned char* sl_seda_event_data(SL_Seda_Event* event) {
  return reinterpret_cast<unsigned char*>(event) + SEDA_EVENT_HEAD_SIZE;
}

inline const unsigned char* sl_seda_event_data(const SL_Seda_Event* event) {
  return reinterpret_cast<const unsigned char*>(event) + SEDA_EVENT_HEAD_SIZE;
}

template <class T>
void sl_seda_event_put(SL_Seda_Event* event, int offset, const T& value) {
  std::memcpy(sl_seda_event_data(event) + offset, &value, sizeof(T));
}

template <class T>
T sl_seda_event_get(const SL_Seda_Event* event, int offset) {
  T value;
  std::memcpy(&value, sl_seda_event_data(event) + offset, sizeof(T));
  return value;
}

class SL_Seda_Timer;

inline int32_t sl_seda_timer_event_index(const SL_Seda_Event* event) { return sl_seda_event_get<int32_t>(event, 0); }

inline SL_Seda_Timer* sl_seda_timer_event_timer(const SL_Seda_Event* event) {
  return sl_seda_event_get<SL_Seda_Timer*>(event, 4);
}
