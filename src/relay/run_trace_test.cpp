#include "src/relay/run_trace.h"

#include <gtest/gtest.h>

namespace plomir {
namespace {

// The line's fields, without the process id and time before them.
std::string fieldsOf(const TraceLine& line) {
  std::string formatted = line.format(1, platform::LocalTime{});
  return formatted.substr(formatted.find(": ") + 2,
                          formatted.find("\r\n") - formatted.find(": ") - 2);
}

// A greeting that never ended is dropped, but its size says what came of it.
TEST(GreetingLine, CountsWhatCameOfAGreetingThatNeverEnded) {
  struct Case {
    const char* bytes;
    ReadEnd end;
    std::string fields;
  };
  for (const Case& c : {
           Case{"Conectado\x03", ReadEnd::Complete, "ended-by=end-byte, size=9, marker=found"},
           Case{"Conectado", ReadEnd::TimedOut, "ended-by=timed-out, size=9, marker=not-found"},
           Case{"Cone", ReadEnd::Closed, "ended-by=closed, size=4, marker=not-found"},
           Case{"", ReadEnd::TimedOut, "ended-by=timed-out, size=0, marker=not-found"},
       }) {
    MessageReader reader(EndOfMessage, MessageCap);
    std::string_view bytes = c.bytes;
    reader.add(bytes);
    Greeting greeting;
    greeting.read.end = c.end;
    greeting.read.bytesAfterPause = bytes.size();
    greeting.text = reader.takeMessage();
    greeting.accepted = greeting.text.contains(GreetingMarker);
    EXPECT_EQ(fieldsOf(greetingLine(greeting)), c.fields) << c.bytes;
  }
}

}  // namespace
}  // namespace plomir
