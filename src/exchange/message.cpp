#include "src/exchange/message.h"

#include <algorithm>
#include <cstring>

#include "src/platform/memory.h"

namespace plomir {
namespace {

// Blocks double from the first size up to the last, so a small message takes little and a
// large one few blocks, with at most one block's room unused.
constexpr std::size_t FirstBlockSize = std::size_t{64} << 10;
constexpr std::size_t LargestBlockSize = std::size_t{4} << 20;

}  // namespace

std::vector<std::string_view> Message::pieces() const {
  std::vector<std::string_view> pieces;
  for (const Block& block : blocks_)
    if (block.used > 0) pieces.emplace_back(block.bytes.get(), block.used);
  return pieces;
}

bool Message::contains(std::string_view word) const {
  // The tail of the bytes before each block joins its head, so a word cut by the edge is seen.
  std::string edge;
  for (std::string_view piece : pieces()) {
    edge.append(piece.substr(0, word.size()));
    if (edge.find(word) != std::string::npos || piece.find(word) != std::string_view::npos)
      return true;
    edge.assign(piece.substr(piece.size() - std::min(piece.size(), word.size())));
  }
  return false;
}

std::span<char> MessageReader::room() {
  std::vector<Message::Block>& blocks = message_.blocks_;
  if (blocks.empty() || blocks.back().used == blocks.back().capacity) {
    std::size_t size =
        blocks.empty() ? FirstBlockSize : std::min(blocks.back().capacity * 2, LargestBlockSize);
    // Not value-initialised: the system writes every byte before it is read. Backed at once,
    // which costs far less than a fault on each page as the bytes arrive.
    blocks.push_back({std::unique_ptr<char[]>(new char[size]), size, 0});
    platform::populateForWriting(blocks.back().bytes.get(), size);
  }
  Message::Block& last = blocks.back();
  std::size_t allowed = cap_ + 1 - message_.size_;
  return {last.bytes.get() + last.used, std::min(last.capacity - last.used, allowed)};
}

MessageReader::State MessageReader::commit(std::size_t count) {
  Message::Block& last = message_.blocks_.back();
  char* fresh = last.bytes.get() + last.used;
  auto* end = static_cast<char*>(std::memchr(fresh, endByte_, count));
  if (end != nullptr) {
    std::size_t before = static_cast<std::size_t>(end - fresh);
    leftover_.assign(end + 1, count - before - 1);
    last.used += before;
    message_.size_ += before;
    return state_ = State::Complete;
  }
  last.used += count;
  message_.size_ += count;
  return state_ = message_.size_ > cap_ ? State::TooLong : State::NeedMore;
}

MessageReader::State MessageReader::add(std::string_view bytes) {
  while (!bytes.empty() && state_ == State::NeedMore) {
    std::span<char> free = room();
    std::size_t count = std::min(free.size(), bytes.size());
    std::memcpy(free.data(), bytes.data(), count);
    bytes.remove_prefix(count);
    commit(count);
  }
  if (state_ == State::Complete) leftover_.append(bytes);
  return state_;
}

Message MessageReader::takeMessage() {
  Message message = std::move(message_);
  message_ = Message();
  if (state_ != State::Complete) return Message();
  return message;
}

}  // namespace plomir
