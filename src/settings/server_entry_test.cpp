#include "src/settings/server_entry.h"

#include <gtest/gtest.h>

#include <vector>

namespace plomir {
namespace {

ServerName entryOf(std::string_view text) {
  std::variant<ServerName, std::string> read = readServerEntry(text);
  EXPECT_TRUE(std::holds_alternative<ServerName>(read)) << text;
  return std::holds_alternative<ServerName>(read) ? std::get<ServerName>(read) : ServerName{};
}

// Each spelling of one server that a command file may hold meets the entry written for it, and
// nothing else does: an entry that missed would let the command go out without its TLS.
TEST(ServerEntry, NamesItsServerHoweverTheCommandSpellsIt) {
  struct Case {
    const char* entry;
    const char* host;
    std::optional<int> port;
    bool named;
  };
  for (const Case& c : std::vector<Case>{
           {"127.0.0.1:3434", "127.0.0.1", 3434, true},
           {"127.0.0.1:3434", "127.1", 3434, true},
           {"127.0.0.1:3434", "2130706433", 3434, true},
           {"127.0.0.1:3434", "0x7f.0.0.1", 3434, true},
           {"127.0.0.1:3434", "127.0.0.01", 3434, true},
           {"0x7f.0.0.1:3434", "127.0.0.1", 3434, true},
           {"127.0.0.1:3434", "127.0.0.2", 3434, false},
           {"127.0.0.1:3434", "127.0.0.1", 3435, false},
           {"127.0.0.1:3434", "127.0.0.1", std::nullopt, false},
           {"127.0.0.1:3434", "localhost", 3434, false},  // never through a lookup
           {"127.0.0.1", "127.0.0.1", 1, true},
           {"127.0.0.1", "127.0.0.1", std::nullopt, true},
           // An entry without a zone names the address with any zone; one with a zone, that one.
           {"[::1]:3434", "::1", 3434, true},
           {"[::1]:3434", "::1%1", 3434, true},
           {"[::1]:3434", "0:0:0:0:0:0:0:1", 3434, true},
           {"[::1%1]:3434", "::1%1", 3434, true},
           {"[::1%1]:3434", "::1", 3434, false},
           {"[::1%1]:3434", "::1%2", 3434, false},
           {"[::ffff:127.0.0.1]", "127.0.0.1", 1, false},  // another family's address
           // A name in any letter case, a trailing dot ignored on either side.
           {"shop.example:3434", "SHOP.Example", 3434, true},
           {"shop.example:3434", "shop.example.", 3434, true},
           {"shop.example.:3434", "shop.example", 3434, true},
           {"shop.example", "shop.example..", 3434, false},
           {"shop.example", "www.shop.example", 3434, false},
           {"shop.example", "shop.exampl\xE9", 3434, false},
       }) {
    EXPECT_EQ(entryNames(entryOf(c.entry), commandServer(c.host, c.port)), c.named)
        << c.entry << " against " << c.host;
  }
}

TEST(ServerEntry, RefusesWhatNamesNoServer) {
  for (const char* text :
       {"", "*", "*:3434", "127.0.0.1%1:3434", "shop example", "a..b", ":3434", "[shop]", "[::1",
        "[::1]x", "::1", "a:0", "a:65536", "a:+1", "a:123456", "h\xC3\xA9"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(readServerEntry(text))) << text;
  }
}

// Two entries of one kind collide when a command could name a server that both name.
TEST(ServerEntry, CollidesWithAnotherSpellingOfTheSameServer) {
  struct Case {
    const char* first;
    const char* second;
    bool collide;
  };
  for (const Case& c : std::vector<Case>{
           {"0x7f.0.0.1:3434", "127.0.0.1:3434", true},
           {"shop.example", "SHOP.example.", true},
           {"[::1]:1", "[::1%3]:1", true},
           {"[::1%2]:1", "[::1%3]:1", false},
           {"127.0.0.1:3434", "127.0.0.1", false},  // HOST before HOST:PORT, as the rule says
           {"127.0.0.1:3434", "127.0.0.1:3435", false},
           {"localhost:1", "127.0.0.1:1", false},
       }) {
    EXPECT_EQ(entriesCollide(entryOf(c.first), entryOf(c.second)), c.collide)
        << c.first << " and " << c.second;
  }
}

}  // namespace
}  // namespace plomir
