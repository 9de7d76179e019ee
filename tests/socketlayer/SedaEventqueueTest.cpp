/*
 * Tests SL_Seda_EventQueue, a ring of fixed-size slots set up by init with a slot count and a slot
 * size. push copies an event, head and payload, into the next free slot and returns -1 when the
 * ring is full or the event does not fit. front returns 1 and points at the oldest event, or -1
 * when empty, and pop releases that slot. The last test runs several producer threads against one
 * consumer.
 */
#include "socketlayer/SL_Seda_EventQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Builds an event with room for 56 payload bytes, filling them with type + i so a copy can be
// checked byte by byte.
SL_Seda_EventRecord<56> make_event(int32_t type, int32_t length) {
  SL_Seda_EventRecord<56> e{};
  e.head.type = type;
  e.head.length = length;
  // The bound of 56 lets a test claim a length such as 57 in the head without writing past data.
  for (int i = 0; i < length && i < 56; ++i) {
    e.data[i] = static_cast<unsigned char>(type + i);
  }
  return e;
}

}  // namespace

TEST(SedaEventQueue, FullRingRefusesUntilAPop) {
  SL_Seda_EventQueue q;
  ASSERT_EQ(q.init(2, 64), 0);
  auto e = make_event(10, 12);
  EXPECT_EQ(q.push(&e.head), 0);
  EXPECT_EQ(q.push(&e.head), 0);
  // With capacity 2 the third push is refused and the size stays at 2.
  EXPECT_EQ(q.push(&e.head), -1);
  EXPECT_EQ(q.size(), 2);
  EXPECT_EQ(q.pop(), 0);
  EXPECT_EQ(q.push(&e.head), 0);
  EXPECT_EQ(q.size(), 2);
}

TEST(SedaEventQueue, EventsComeBackInOrderAndTheRingWraps) {
  SL_Seda_EventQueue q;
  ASSERT_EQ(q.init(3, 64), 0);
  SL_Seda_Event* out = nullptr;
  // An empty ring refuses both front and pop.
  EXPECT_EQ(q.front(&out), -1);
  EXPECT_EQ(q.pop(), -1);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3; ++i) {
      auto e = make_event(round * 3 + i, 12);
      ASSERT_EQ(q.push(&e.head), 0);
    }
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(q.front(&out), 1);
      EXPECT_EQ(out->type, round * 3 + i);
      EXPECT_EQ(out->length, 12);
      // Byte 11 must be type + 11, showing the payload was copied along with the head.
      EXPECT_EQ(sl_seda_event_data(out)[11], static_cast<unsigned char>(out->type + 11));
      ASSERT_EQ(q.pop(), 0);
    }
    // Three pushes and three pops on a capacity of 3 bring both positions back to zero each round.
    EXPECT_EQ(q.write_pos(), 0u) << "after capacity pushes the write position is back at the start";
    EXPECT_EQ(q.read_pos(), 0u);
  }
}

TEST(SedaEventQueue, EventMustFitItsSlot) {
  struct Case {
    int slot_size;
    int32_t length;
    int result;
  };
  const Case cases[] = {
      {64, 56, 0},   // exactly one slot
      {64, 57, -1},  // one byte too many
      {64, 0, 0},
      {64, -1, -1},
      {20, 12, 0},  // three pointers of a 32-bit build in a 20-byte slot
      {20, SEDA_EVENT_RPC_MESSAGE_LENGTH, sizeof(void*) == 4 ? 0 : -1},
      {13, 5, 0},  // a slot size that is not a multiple of the head's alignment
  };
  for (const Case& c : cases) {
    SL_Seda_EventQueue q;
    ASSERT_EQ(q.init(4, c.slot_size), 0);
    auto e = make_event(1, c.length);
    EXPECT_EQ(q.push(&e.head), c.result) << c.slot_size << "/" << c.length;
    EXPECT_EQ(q.size(), c.result == 0 ? 1 : 0);
    // A second event is pushed and the first popped; front must then show type 2, so the first
    // event's payload did not spill into the next slot.
    if (c.result == 0) {
      auto f = make_event(2, c.length);
      ASSERT_EQ(q.push(&f.head), 0);
      q.pop();
      SL_Seda_Event* out = nullptr;
      ASSERT_EQ(q.front(&out), 1);
      EXPECT_EQ(out->type, 2) << "the second slot starts whole";
    }
  }
}

TEST(SedaEventQueue, InitFailureLeavesARingThatRefusesEverything) {
  SL_Seda_EventQueue q;
  EXPECT_EQ(q.init(0, 64), -1);
  // Both failed inits leave capacity 0, so the push below is refused.
  EXPECT_EQ(q.init(4, 4), -1) << "a slot smaller than the event head";
  auto e = make_event(1, 0);
  EXPECT_EQ(q.push(&e.head), -1);
  EXPECT_EQ(q.capacity(), 0);
  ASSERT_EQ(q.init(2, 64), 0);
  ASSERT_EQ(q.push(&e.head), 0);
  // clear empties the ring and frees its slots, so pushes fail until the next init.
  EXPECT_EQ(q.clear(), 0);
  EXPECT_EQ(q.size(), 0);
  EXPECT_EQ(q.push(&e.head), -1) << "clear frees the slots";
}

// Three producers push 2000 events each through 16 slots of 32 bytes, retrying with a yield while
// the ring is full.
TEST(SedaEventQueue, ConcurrentProducersOneConsumer) {
  constexpr int kProducers = 3;
  constexpr int kEach = 2000;
  SL_Seda_EventQueue q;
  ASSERT_EQ(q.init(16, 32), 0);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&q, p] {
      for (int i = 0; i < kEach;) {
        SL_Seda_EventRecord<8> e{};
        e.head.type = p;
        e.head.length = 8;
        // Stores the producer's counter i as an int64_t at payload offset 0.
        sl_seda_event_put(&e.head, 0, int64_t(i));
        if (q.push(&e.head) == 0) {
          ++i;
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  // Producers interleave freely, so only each producer's own sequence is checked, through
  // next[type].
  int64_t next[kProducers] = {};
  int received = 0;
  while (received < kProducers * kEach) {
    SL_Seda_Event* out = nullptr;
    if (q.front(&out) != 1) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_TRUE(out->type >= 0 && out->type < kProducers);
    EXPECT_EQ(sl_seda_event_get<int64_t>(out, 0), next[out->type]++) << "per producer order";
    // The event is read through out before pop releases the slot.
    q.pop();
    ++received;
  }
  for (auto& t : producers) {
    t.join();
  }
  // Every event pushed was popped, so the ring ends empty.
  EXPECT_EQ(q.size(), 0);
}
