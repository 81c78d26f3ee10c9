// A run's memory follows the answer it receives: small runs fit a small address space, and a
// large answer needs little more than its own size (Linux; the limit is prlimit's).
#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

class MemoryLimit : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    if (windowsBuild()) GTEST_SKIP() << "Wine does not start under a small address space";
    if (PLOMIR_SANITIZED) GTEST_SKIP() << "the sanitizers reserve more than any such limit";
  }
  int runWithin(std::size_t addressSpace) {
    return runRelay(sharedFolder(), {}, {},
                    {"/usr/bin/prlimit", "--as=" + std::to_string(addressSpace)});
  }
};

TEST_F(MemoryLimit, ASmallAnswerFitsIn64MiB) {
  serve({});
  commandServer("STATUS");
  EXPECT_EQ(runWithin(64 * MiB), 0);
  EXPECT_EQ(readBytes(sharedResponse()), "OK\r\n");
  EXPECT_EQ(sharedLog(), "");
}

TEST_F(MemoryLimit, ARefusedConnectionIsLoggedWithin64MiB) {
  writeBytes(sharedCommand(), "x|127.0.0.1|" + testserver::closedPort() + "|STATUS");
  EXPECT_EQ(runWithin(64 * MiB), 0);
  EXPECT_TRUE(isOneLineWith(sharedLog(), " - SEM CONEXAO COM SERVIDOR"));
}

TEST_F(MemoryLimit, A32MiBAnswerFitsIn96MiB) {
  testserver::ServerScript script;
  script.answer = testserver::patternAnswer(32 * MiB);
  serve(script);
  commandServer("STATUS");
  EXPECT_EQ(runWithin(96 * MiB), 0);
  std::string response = readBytes(sharedResponse());
  EXPECT_EQ(response.size(), 32 * MiB + 2);
  EXPECT_TRUE(response == script.answer + "\r\n");
  EXPECT_EQ(sharedLog(), "");
}

}  // namespace
}  // namespace plomir::testing
