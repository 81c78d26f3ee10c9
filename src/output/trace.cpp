/*
 * Builds trace lines and gets them into a file. A TraceLine gathers its pairs as text, and
 * Trace::add has it formatted with the process id and the current time. Until open succeeds the
 * finished lines wait in kept_; afterwards they go straight to the handle. The flag on_ governs
 * all of this, and a failed open or write clears it.
 */
#include "src/output/trace.h"

#include "src/base/ascii.h"

namespace plomir {

TraceLine& TraceLine::pair(std::string_view name, std::string_view value) {
  if (!pairs_.empty()) pairs_ += ", ";
  pairs_.append(name).append("=").append(value);
  return *this;
}

namespace {

// Appends `bytes` to `text` with control bytes (and quotes, when `quote`) as \xNN.
std::string escaped(std::string text, std::string_view bytes, bool quote) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test below 0x20, so
    // accented letters would be escaped.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (quote && c == '"'))
      text.append("\\x").append(1, Hex[byte >> 4]).append(1, Hex[byte & 0xF]);
    else
      text += c;
  }
  return text;
}

}  // namespace

std::string quotedText(std::string_view bytes) {
  std::string quoted = escaped("\"", bytes, true);
  quoted += '"';
  return quoted;
}

std::string withoutControlBytes(std::string_view bytes) {
  return escaped("", bytes, false);
}

TraceLine& TraceLine::text(std::string_view name, std::string_view bytes) {
  return pair(name, quotedText(bytes));
}

TraceLine& TraceLine::number(std::string_view name, std::int64_t value) {
  return pair(name, std::to_string(value));
}

TraceLine& TraceLine::word(std::string_view name, std::string_view value) {
  return pair(name, value);
}

std::string TraceLine::format(long processId, const platform::LocalTime& at) const {
  struct Field {
    int value;
    int digits;
    char after;
  };
  // The digits are minimum widths, so 42 milliseconds become "042".
  std::string line = std::to_string(processId) + ' ';
  for (Field field : {Field{at.year, 4, '-'}, Field{at.month, 2, '-'}, Field{at.day, 2, ' '},
                      Field{at.hour, 2, ':'}, Field{at.minute, 2, ':'}, Field{at.second, 2, '.'},
                      Field{at.millisecond, 3, ' '}}) {
    line += zeroPadded(field.value, static_cast<std::size_t>(field.digits));
    line += field.after;
  }
  line.append(event_).append(": ").append(pairs_).append("\r\n");
  return line;
}

void Trace::add(const TraceLine& line) {
  if (!on_) return;
  // Formatting happens here, not at writing, so a kept line carries the time of its event rather
  // than that of the opening.
  std::string bytes = line.format(processId_, clock_.now());
  if (handle_)
    write(bytes);
  else
    kept_.push_back(std::move(bytes));
}

void Trace::open(const std::string& file, const std::string& fallback) {
  if (!on_) return;
  if (!tryOpen(file) && !tryOpen(fallback)) {
    on_ = false;
    kept_.clear();
    return;
  }
  // If one write fails, the remaining calls return at once because on_ is then false.
  for (const std::string& bytes : kept_) write(bytes);
  kept_.clear();
}

bool Trace::tryOpen(const std::string& path) {
  if (path.empty()) return false;
  auto handle = std::make_unique<platform::FileHandle>();
  if (handle->open(path, platform::FileAccess::AppendSharingAll) != platform::OpenResult::Opened)
    return false;
  // Handle and path change only after a successful open, so file() names the file really in use.
  handle_ = std::move(handle);
  path_ = path;
  return true;
}

void Trace::write(const std::string& bytes) {
  // The flag is tested first because handle_ is null once a write has failed.
  if (!on_ || handle_->appendWhole(bytes)) return;
  // A trace that cannot be written is left off; the run goes on as without it.
  on_ = false;
  handle_.reset();
}

}  // namespace plomir
