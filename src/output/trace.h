// The diagnostic trace: one line per event of a run, appended to a file that support staff
// read. It never changes the run: a trace that cannot be written is switched off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/files.h"

namespace plomir {

// A text from outside (a path, a certificate's name, the system's message) between double
// quotes, with every byte below 0x20, 0x7F and the double quote written as \xHH, so that no
// byte of it can act on a terminal or break a line apart. The trace and plomir-check both show
// outside texts so.
std::string quotedText(std::string_view bytes);

// The same escape without the quotes, for a control byte (below 0x20, and 0x7F) alone.
std::string withoutControlBytes(std::string_view bytes);

// One event: a word and its name=value pairs.
class TraceLine {
 public:
  explicit TraceLine(std::string_view event) : event_(event) {}

  // A text from outside, as quotedText writes it.
  TraceLine& text(std::string_view name, std::string_view bytes);
  TraceLine& number(std::string_view name, std::int64_t value);
  // One of the relay's own words, as it is.
  TraceLine& word(std::string_view name, std::string_view value);

  // "<pid> YYYY-MM-DD hh:mm:ss.mmm <event>: a=1, b="x"" and CR LF.
  std::string format(long processId, const platform::LocalTime& at) const;

 private:
  TraceLine& pair(std::string_view name, std::string_view value);

  std::string event_;
  std::string pairs_;
};

class Trace {
 public:
  // A trace that is switched off writes and keeps nothing.
  Trace(bool on, long processId, platform::Clock& clock)
      : on_(on), processId_(processId), clock_(clock) {}

  bool on() const { return on_; }

  // Before the file is open, lines are kept and go out first when it opens; after, each goes
  // out in one write as it happens, so a run that is killed keeps its lines so far.
  void add(const TraceLine& line);

  // Opens `file` for appending, or when that fails (or is empty) `fallback`; writes the kept
  // lines. Neither opening: the trace is off for the rest of the run.
  void open(const std::string& file, const std::string& fallback);

  const std::string& file() const { return path_; }

 private:
  bool tryOpen(const std::string& path);
  void write(const std::string& bytes);

  bool on_;
  long processId_;
  platform::Clock& clock_;
  std::vector<std::string> kept_;
  std::unique_ptr<platform::FileHandle> handle_;
  std::string path_;
};

}  // namespace plomir
