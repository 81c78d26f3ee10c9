/*
 * Checks how MessageReader cuts a byte stream at its end byte and cap, and how Message finds a
 * word in its blocks. Most tests push chunks through feed(), which plays the socket: it asks for
 * room(), fills part of it and commits the count. They then take the message and, where it
 * matters, the leftover.
 */
#include "src/exchange/message.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/joined.h"

namespace plomir {
namespace {

using namespace std::string_literals;
using State = MessageReader::State;

using testing::joined;

// Feeds each chunk as one receive would: straight into room(), as much as fits.
State feed(MessageReader& reader, const std::vector<std::string>& chunks) {
  State state = State::NeedMore;
  for (std::string_view chunk : chunks) {
    // Stops at the first state other than NeedMore and drops the rest of the chunks, so a leftover
    // seen by a test is what shared a commit with the end byte.
    while (!chunk.empty() && state == State::NeedMore) {
      std::span<char> room = reader.room();
      std::size_t count = std::min(room.size(), chunk.size());
      std::memcpy(room.data(), chunk.data(), count);
      state = reader.commit(count);
      chunk.remove_prefix(count);
    }
  }
  return state;
}

TEST(MessageReader, FramesAMessageAtItsFirstEndByte) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    State state;
    std::string message;
    std::string leftover;
  };
  for (const Case& c : std::vector<Case>{
           {"one chunk", {"Conectado\x03"}, State::Complete, "Conectado", ""},
           {"joined chunks", {"Cone", "cta", "do\x03"}, State::Complete, "Conectado", ""},
           {"bytes after the end are left over",
            {"a\x03"
             "b\x03"
             "c"},
            State::Complete,
            "a",
            "b\x03"
            "c"},
           {"end byte alone", {"\x03"}, State::Complete, "", ""},
           {"line ends and NUL kept", {"a\r\n\0b\x03"s}, State::Complete, "a\r\n\0b"s, ""},
           {"no end byte yet", {"abc"}, State::NeedMore, "", ""},
           {"nothing", {}, State::NeedMore, "", ""},
       }) {
    // The cap of 1000 makes room() offer 1001 bytes, so each chunk here goes in with a single
    // commit.
    MessageReader reader('\x03', 1000);
    EXPECT_EQ(feed(reader, c.chunks), c.state) << c.name;
    EXPECT_EQ(joined(reader.takeMessage()), c.message) << c.name;
    EXPECT_EQ(reader.takeLeftover(), c.leftover) << c.name;
  }
}

TEST(MessageReader, TooLongOnlyPastTheCapWithoutTheEndByte) {
  struct Case {
    std::vector<std::string> chunks;
    State state;
  };
  // With a cap of 10, ten bytes still need more, because the eleventh may be the end byte. In the
  // last case one byte of room is left after "56789", so 'A' is committed alone and makes the size
  // 11 before the end byte is seen.
  for (const Case& c : std::vector<Case>{
           {{"0123456789"}, State::NeedMore},
           {{"0123456789", "\x03"}, State::Complete},
           {{"0123456789\x03"}, State::Complete},
           {{"0123456789A"}, State::TooLong},
           {{"01234", "56789", "AB\x03"}, State::TooLong},
       }) {
    MessageReader reader('\x03', 10);
    EXPECT_EQ(feed(reader, c.chunks), c.state) << c.chunks.back();
    if (c.state == State::TooLong) {
      EXPECT_TRUE(reader.takeMessage().empty());
    }
  }
}

TEST(MessageReader, NeverOffersRoomPastTheCap) {
  MessageReader reader('\x03', 10);
  // Room is cap + 1 - size: 10 + 1 - 0 = 11, and after seven bytes 10 + 1 - 7 = 4.
  EXPECT_EQ(reader.room().size(), 11u);
  feed(reader, {"0123456"});
  EXPECT_EQ(reader.room().size(), 4u);
}

TEST(MessageReader, AGrowingMessageKeepsEveryByteInOrderInFewBlocks) {
  // Fills ten blocks: six from 64 KiB to 2 MiB hold 4,128,768 bytes, and the other 15,871,232 need
  // four of 4 MiB. The pattern repeats after 26 bytes, which divides no block size, so swapped
  // neighbours would show.
  std::string large(20'000'000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  MessageReader reader('\x03', std::size_t{256} << 20);
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < large.size(); at += 100'000)
    chunks.push_back(large.substr(at, 100'000));
  chunks.push_back("\x03tail");
  EXPECT_EQ(feed(reader, chunks), State::Complete);
  Message message = reader.takeMessage();
  EXPECT_EQ(message.size(), large.size());
  EXPECT_EQ(joined(message), large);
  // Blocks double up to a few MiB: a 20 MB message takes a handful, not thousands.
  EXPECT_LT(message.pieces().size(), 16u);
  EXPECT_EQ(reader.takeLeftover(), "tail");
}

TEST(MessageReader, TakesEarlierBytesByCopying) {
  MessageReader reader('\x03', 100);
  EXPECT_EQ(reader.add("OK\x03"
                       "next"),
            State::Complete);
  // All seven bytes fit in one copy, so commit() itself splits them into "OK" and "next".
  EXPECT_EQ(joined(reader.takeMessage()), "OK");
  EXPECT_EQ(reader.takeLeftover(), "next");
}

TEST(Message, FindsAWordAlsoAcrossTheEdgeOfTwoBlocks) {
  // The first block holds 64 KiB; put the word across its end.
  for (std::size_t cut : {0, 1, 4, 8, 9}) {
    // Cut 0 starts the word exactly on the second block and 9 ends it exactly on the first; 1, 4
    // and 8 split it, which a search of single blocks would miss.
    std::string bytes(65536 - cut, 'x');
    bytes += "Conectado";
    bytes += std::string(100, 'y');
    MessageReader reader('\x03', 1 << 20);
    feed(reader, {bytes, "\x03"});
    Message message = reader.takeMessage();
    EXPECT_TRUE(message.contains("Conectado")) << cut;
    EXPECT_FALSE(message.contains("conectado")) << cut;
  }
}

}  // namespace
}  // namespace plomir
