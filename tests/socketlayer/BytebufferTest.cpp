/*
 * Exercises SL_ByteBuffer, a block of bytes with a data window from data_begin to data_end inside
 * it. The tests cover how writes and grow enlarge the block and how the window setters clamp. They
 * also show that copy construction and copy assignment hand the block over, leaving the source
 * empty and non-owning. The helpers filled and contents build a buffer from a string and read back
 * only the window, so each expectation compares window bytes rather than the whole block.
 */
#include "socketlayer/SL_ByteBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies only data_size() bytes from data(), so head room before the window and free room after it
// never show.
std::string contents(const SL_ByteBuffer& b) { return std::string(b.data(), b.data_size()); }

// Starts from an empty buffer, so the block is exactly s.size() bytes, e.g. 8 for "headbody".
SL_ByteBuffer filled(const std::string& s) {
  SL_ByteBuffer b;
  b.write(s.data(), static_cast<int>(s.size()));
  return b;
}

TEST(ByteBuffer, EmptyAndSizedStates) {
  SL_ByteBuffer empty;
  EXPECT_EQ(empty.buffer_size(), 0);
  EXPECT_EQ(empty.buffer(), nullptr);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_TRUE(empty.owner());

  SL_ByteBuffer sized(1024);
  EXPECT_EQ(sized.buffer_size(), 1024);
  EXPECT_EQ(sized.data_size(), 0);
  EXPECT_EQ(sized.free_size(), 1024);
  EXPECT_EQ(sized.data(), sized.buffer());
  EXPECT_EQ(sized.release(), 0);
  EXPECT_EQ(sized.buffer(), nullptr);
  EXPECT_TRUE(sized.owner());
}

// Growth: a first write takes exactly what it needs, an overflow doubles the
// block and adds the length.
TEST(ByteBuffer, GrowthSteps) {
  struct Step {
    int len;
    int expected_size;
  };
  // Traced: 10 bytes into nothing gives 10. One more overflows, so 2*10+1 = 21. Ten more fit,
  // since 11+10 = 21, and 0 changes nothing. One byte into a full 21 gives 2*21+1 = 43, and 100
  // bytes with 21 free gives 2*43+100 = 186.
  const Step steps[] = {{10, 10}, {1, 21}, {10, 21}, {0, 21}, {1, 43}, {100, 186}};
  SL_ByteBuffer b;
  std::string expected;
  char next = 'a';
  for (const auto& s : steps) {
    std::string chunk(static_cast<size_t>(s.len), next++);
    EXPECT_TRUE(b.write(chunk.data(), s.len));
    expected += chunk;
    EXPECT_EQ(b.buffer_size(), s.expected_size) << "after writing " << s.len;
    EXPECT_EQ(contents(b), expected);
  }
}

TEST(ByteBuffer, ExactFillDoesNotGrowAndValuesAreHostOrder) {
  SL_ByteBuffer b(7);
  EXPECT_TRUE(b.write(uint8_t{0x11}));
  EXPECT_TRUE(b.write(uint16_t{0x2233}));
  EXPECT_TRUE(b.write(uint32_t{0x44556677}));
  EXPECT_EQ(b.buffer_size(), 7);
  EXPECT_EQ(b.free_size(), 0);
  // The 16- and 32-bit values come out low byte first, so these expected bytes hold on a
  // little-endian host only.
  const unsigned char expected[] = {0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44};
  EXPECT_EQ(contents(b), std::string(reinterpret_cast<const char*>(expected), 7));
}

TEST(ByteBuffer, ZeroAndNegativeLengthWrites) {
  SL_ByteBuffer empty;
  EXPECT_TRUE(empty.write(nullptr, 0));
  EXPECT_EQ(empty.buffer(), nullptr);
  SL_ByteBuffer b = filled("abc");
  EXPECT_TRUE(b.write(nullptr, 0));
  EXPECT_EQ(contents(b), "abc");
  // A negative length fails and leaves the contents as they were, while a zero length with a null
  // pointer succeeds without allocating.
  EXPECT_FALSE(b.write("x", -1));
  EXPECT_EQ(contents(b), "abc");
}

// Room made ahead of writing keeps the data window where it was.
TEST(ByteBuffer, GrowMakesRoomAndKeepsTheWindow) {
  SL_ByteBuffer b = filled("headbody");
  b.data_begin(4);
  EXPECT_TRUE(b.grow(100));
  EXPECT_GE(b.free_size(), 100);
  // The 8-byte block had no free room, so growth follows the write rule: 2*8+100 = 116. The 4 head
  // bytes stay in front of the window.
  EXPECT_EQ(b.buffer_size(), 2 * 8 + 100);
  EXPECT_EQ(b.data_begin(), 4);
  EXPECT_EQ(contents(b), "body");
  EXPECT_TRUE(b.grow(50));  // enough room already: the block stays
  EXPECT_EQ(b.buffer_size(), 2 * 8 + 100);
  EXPECT_FALSE(b.grow(-1));
  EXPECT_FALSE(b.grow(INT_MAX));
  EXPECT_EQ(contents(b), "body");
  // Copy construction moves ownership, so growing the source afterwards fails.
  SL_ByteBuffer taker = b;  // b hands its block over and owns nothing
  EXPECT_FALSE(b.grow(1));
  EXPECT_EQ(contents(taker), "body");
}

// A block whose doubled size no longer fits 32 bits is refused, not wrapped.
TEST(ByteBuffer, GrowthPastThirtyTwoBitsIsRefused) {
  SL_ByteBuffer b = filled("0123456789");
  std::vector<char> big(16);
  // 10 bytes held plus INT_MAX-10 more would make the doubled block 2*10+INT_MAX-10, past INT_MAX.
  // The 16-byte vector only supplies a pointer, because the call is expected to fail on the size.
  EXPECT_FALSE(b.write(big.data(), INT_MAX - 10));
  EXPECT_EQ(contents(b), "0123456789");
  EXPECT_EQ(b.buffer_size(), 10);
}

// Hand-over chains: the block travels, every source is left empty and
// non-owning (never holding pointers into a block it gave away).
TEST(ByteBuffer, OwnershipMovesAlongACopyChain) {
  SL_ByteBuffer a = filled("payload");
  // Kept to show that the buffer at the end of the chain holds the very allocation a made.
  char* block = a.buffer();
  SL_ByteBuffer b(a);
  SL_ByteBuffer c;
  c = b;
  std::vector<SL_ByteBuffer> queue(1);
  queue[0] = c;

  for (const SL_ByteBuffer* src : {&a, &b, &c}) {
    EXPECT_FALSE(src->owner());
    EXPECT_EQ(src->buffer(), nullptr);
    EXPECT_EQ(src->data(), nullptr);
    EXPECT_EQ(src->data_size(), 0);
  }
  EXPECT_TRUE(queue[0].owner());
  EXPECT_EQ(queue[0].buffer(), block);
  EXPECT_EQ(contents(queue[0]), "payload");

  // A source that gave its block away refuses writes instead of allocating a new block.
  EXPECT_FALSE(a.write("x", 1));
  // Destroying the sources frees nothing; the queue frees the block once (ASan checks).
}

TEST(ByteBuffer, CopyOfNonOwningIsEmptyUntilReserved) {
  SL_ByteBuffer a = filled("abc");
  SL_ByteBuffer keep(a);
  SL_ByteBuffer copy(a);  // a no longer owns anything
  EXPECT_FALSE(copy.owner());
  EXPECT_EQ(copy.buffer(), nullptr);
  EXPECT_FALSE(copy.write("x", 1));
  // reserve is what gives a non-owning buffer a block of its own again.
  EXPECT_TRUE(copy.reserve(8));
  EXPECT_TRUE(copy.owner());
  EXPECT_TRUE(copy.write("xyz", 3));
  EXPECT_EQ(contents(copy), "xyz");
  EXPECT_EQ(contents(keep), "abc");

  a.release();  // release also makes a source usable again
  EXPECT_TRUE(a.write("q", 1));
  EXPECT_EQ(contents(a), "q");
}

TEST(ByteBuffer, AssignmentFreesTheTargetsOwnBlock) {
  SL_ByteBuffer target = filled("old");
  SL_ByteBuffer source = filled("new");
  // The target held its own block, and assignment must free it before taking the source's block.
  target = source;
  EXPECT_EQ(contents(target), "new");
  const SL_ByteBuffer& self = target;
  target = self;  // self-assignment changes nothing
  EXPECT_EQ(contents(target), "new");
  EXPECT_TRUE(target.owner());
  SL_ByteBuffer moved(std::move(target));
  EXPECT_EQ(contents(moved), "new");
  EXPECT_FALSE(target.owner());
}

TEST(ByteBuffer, ReserveKeepsOrEmptiesTheWindow) {
  SL_ByteBuffer b(16);
  b.write("abcd", 4);
  b.data_begin(1);
  // A request no larger than the block keeps block and window. The larger request below replaces
  // the block and puts the empty window at its start.
  EXPECT_TRUE(b.reserve(8));
  EXPECT_EQ(contents(b), "bcd");
  EXPECT_EQ(b.buffer_size(), 16);
  EXPECT_TRUE(b.reserve(64));
  EXPECT_EQ(b.buffer_size(), 64);
  EXPECT_EQ(b.data_size(), 0);
  EXPECT_EQ(b.data(), b.buffer());
  EXPECT_FALSE(b.reserve(-1));
}

TEST(ByteBuffer, WindowSettersClampToTheBlock) {
  struct Case {
    const char* name;
    int begin;
    int end;
    int expected_begin;
    int expected_end;
  };
  // Each case starts from a 64-byte block holding "abcd", so the window is 0 to 4. data_begin
  // pulls the end up to itself, data_end pulls the begin down to itself, and both clamp to 0..64.
  const Case cases[] = {
      {"head room", 16, -1, 16, 16},        {"begin past the size", 100, -1, 64, 64},
      {"end before begin", 20, 10, 10, 10}, {"end past the size", 0, 1000, 0, 64},
      {"negative begin", -5, -1, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SL_ByteBuffer b(64);
    b.write("abcd", 4);
    b.data_begin(c.begin);
    if (c.end >= 0) b.data_end(c.end);
    EXPECT_EQ(b.data_begin(), c.expected_begin);
    EXPECT_EQ(b.data_end(), c.expected_end);
  }
}

TEST(ByteBuffer, PrependsAHeadInFrontOfABody) {
  SL_ByteBuffer b(32);
  // Setting the begin on an empty block leaves 4 bytes of head room; the write lands after them,
  // and moving the begin back to 0 exposes that room for the head.
  b.data_begin(4);
  b.write("body", 4);
  b.data_begin(0);
  std::memcpy(b.data(), "HEAD", 4);
  EXPECT_EQ(contents(b), "HEADbody");
  b.data_begin(2);
  // reset puts both ends of the window back at the block's start, whatever the begin was.
  b.reset();
  EXPECT_EQ(b.data_size(), 0);
  EXPECT_EQ(b.data(), b.buffer());
}

}  // namespace
