// A message as it arrived: its bytes in blocks that grow with it, never gathered into one
// buffer, so memory follows the message's size and nothing is copied to grow.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plomir {

class Message {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The bytes, block by block, in order.
  std::vector<std::string_view> pieces() const;

  // Whether `word` stands anywhere in the bytes, also across the edge of two blocks.
  bool contains(std::string_view word) const;

 private:
  friend class MessageReader;

  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };

  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

// The framing of a message: bytes in, "complete", "need more" or "too long" out. It knows
// nothing of sockets; the caller receives straight into room() and commits what came.
class MessageReader {
 public:
  enum class State { NeedMore, Complete, TooLong };

  // A message longer than `cap` bytes without its end byte is too long.
  MessageReader(char endByte, std::size_t cap) : endByte_(endByte), cap_(cap) {}

  // Free room at the end of the message's storage, never zero-filled; a fresh block when the
  // last one is full. Never more than the cap leaves room for.
  std::span<char> room();

  // Counts in `count` bytes that were written at the start of room(); only they are searched.
  State commit(std::size_t count);

  // Adds bytes that arrived before, by copying them into room().
  State add(std::string_view bytes);

  // Once complete: the bytes before the end byte. Otherwise an empty message, and the bytes
  // read are let go.
  Message takeMessage();

  // Once complete: the bytes that followed the end byte.
  std::string takeLeftover() { return std::move(leftover_); }

 private:
  char endByte_;
  std::size_t cap_;
  State state_ = State::NeedMore;
  Message message_;
  std::string leftover_;
};

}  // namespace plomir
