/*
 * Checks the path-spelling rule on plain char strings, with a small map standing in for the file
 * system. inStoredCase asks storedName about each growing prefix of the path and takes the answer
 * only if sameIgnoringAsciiCase accepts it. The root lengths it starts from have a test of their
 * own.
 */
#include "src/platform/stored_case.h"

#include <gtest/gtest.h>

#include <map>

#include "src/base/ascii.h"

namespace plomir::platform {
namespace {

// The length check keeps b[i] in range, and alone refuses "Program Files" (13) for "PROGRA~1" (8).
bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (toAsciiLower(a[i]) != toAsciiLower(b[i])) return false;
  return true;
}

// A file system that stores these names, looked up without regard to case.
std::optional<std::string> storedName(std::string_view prefix) {
  // Keys are whole prefixes in lower case, because the lookup is given the path up to a component,
  // not the component alone.
  static const std::map<std::string, std::string> stored{
      {"c:\\orbelanta", "Orbelanta"},        {"c:\\orbelanta\\plomir", "Plomir"},
      {"c:\\progra~1", "Program Files"},     {"\\\\server\\share\\orbelanta", "Orbelanta"},
      {"\\\\?\\c:\\orbelanta", "Orbelanta"}, {"\\\\?\\unc\\server\\share\\orbelanta", "Orbelanta"},
  };
  std::string key;
  for (char c : prefix) key += toAsciiLower(c);
  auto found = stored.find(key);
  if (found == stored.end()) return std::nullopt;
  return found->second;
}

TEST(InStoredCase, TakesTheStoredNameOfEachComponentAfterTheRoot) {
  struct Case {
    const char* given;
    const char* used;
  };
  for (const Case& c : {
           // The root takes 3 characters, then "C:\ORBELANTA" and "C:\ORBELANTA\PLOMIR" are looked
           // up in turn, in the caller's spelling.
           Case{"C:\\ORBELANTA\\PLOMIR", "C:\\Orbelanta\\Plomir"},
           Case{"c:\\orbelanta\\plomir", "c:\\Orbelanta\\Plomir"},
           Case{"C:\\Orbelanta\\Plomir", "C:\\Orbelanta\\Plomir"},
           // An 8.3 short spelling is kept: the stored name differs in more than case.
           Case{"C:\\PROGRA~1", "C:\\PROGRA~1"},
           // A folder the lookup cannot find keeps the caller's spelling.
           Case{"C:\\ORBELANTA\\GONE\\x", "C:\\Orbelanta\\GONE\\x"},
           Case{"\\\\SERVER\\SHARE\\ORBELANTA", "\\\\SERVER\\SHARE\\Orbelanta"},
           Case{"\\\\?\\C:\\ORBELANTA", "\\\\?\\C:\\Orbelanta"},
           Case{"\\\\?\\UNC\\server\\share\\ORBELANTA", "\\\\?\\UNC\\server\\share\\Orbelanta"},
           Case{"C:\\", "C:\\"},
           Case{"C:\\ORBELANTA\\", "C:\\Orbelanta\\"},
           Case{"relative\\ORBELANTA", "relative\\ORBELANTA"},
       }) {
    EXPECT_EQ(inStoredCase(std::string_view(c.given), storedName, sameIgnoringAsciiCase), c.used)
        << c.given;
  }
}

// In "\\s\sh\x" the second separator after the leading pair is at index 6, so the root is 7 long;
// "\\s" has none there and gives 0.
TEST(RootLength, KnowsEachKindOfRoot) {
  for (auto [path, length] :
       {std::pair{"C:\\x", 3u}, std::pair{"\\\\s\\sh\\x", 7u}, std::pair{"\\\\?\\C:\\x", 7u},
        std::pair{"\\\\?\\UNC\\s\\sh\\x", 13u}, std::pair{"\\\\s", 0u}, std::pair{"x", 0u}}) {
    EXPECT_EQ(rootLength(std::string_view(path)), length) << path;
  }
}

}  // namespace
}  // namespace plomir::platform
