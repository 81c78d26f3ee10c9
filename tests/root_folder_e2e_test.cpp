// A relay started in a folder right under "/", or in "/" itself, as service managers often
// start programs, logs under "/Log/Plomir" (Linux). It runs in a throwaway root of its own, so
// nothing is ever left in the real "/".
#include <regex>
#include <sstream>

#include "src/base/options.h"
#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

class RootFolder : public RelayFixture {
 protected:
  // Runs a command and gives what it printed; empty when it could not run or failed.
  static std::string output(std::vector<std::string> words) {
    std::string program = words.front();
    words.erase(words.begin());
    ProcessResult result = runProcess({program, words, {}, {}, {}});
    return result.exitStatus == 0 ? result.standardOutput : "";
  }

  // A root holding the relay and the libraries it loads, at their own paths.
  void makeRoot() {
    std::filesystem::create_directories(root);
    std::filesystem::copy_file(PLOMIR_RELAY_PATH, root / "plomir-relay");
    std::istringstream libraries(output({"ldd", PLOMIR_RELAY_PATH}));
    static const std::regex library(R"((/\S+) \(0x)");
    for (std::string line; std::getline(libraries, line);) {
      std::smatch found;
      if (!std::regex_search(line, found, library)) continue;
      std::filesystem::path inside = root / std::filesystem::path(found[1].str()).relative_path();
      std::filesystem::create_directories(inside.parent_path());
      std::filesystem::copy_file(std::filesystem::canonical(found[1].str()), inside);
    }
  }

  std::filesystem::path root = temp.path() / "root";
};

TEST_F(RootFolder, LogsUnderTheRootsLogFolder) {
  if (windowsBuild()) GTEST_SKIP() << "a Linux root folder";
  if (output({"id", "-u"}) != "0\n") GTEST_SKIP() << "changing the root needs root, as tmpfs does";
  // The sanitizers read their options and follow their threads through /proc, which a bare
  // root lacks; the plain build carries this test.
  if (PLOMIR_SANITIZED) GTEST_SKIP() << "the sanitizers need /proc inside the root";
  makeRoot();
  for (const char* working : {"/Relay", "/"}) {
    std::filesystem::remove_all(root / "Log");
    std::filesystem::create_directories(root / std::filesystem::path(working).relative_path());
    std::vector<EnvironmentChange> environment = withoutOptions();
    environment.push_back({std::string(options::DriveRoot.name), "/c"});
    ProcessResult result =
        runProcess({"/plomir-relay",
                    {},
                    {},
                    std::move(environment),
                    {"unshare", "--root=" + root.string(), std::string("--wd=") + working}});
    EXPECT_EQ(result.exitStatus, 0) << working << result.standardError;
    EXPECT_TRUE(isOneLineWith(logOf(root), " - ARQUIVO DE COMANDOS NAO EXISTE")) << working;
  }
}

}  // namespace
}  // namespace plomir::testing
