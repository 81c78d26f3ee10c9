// The run's outcomes before the command file, the log, and the exit status.
#include <cstdlib>
#include <map>
#include <regex>

#include "src/plan/folders.h"
#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

using Relay = RelayFixture;

TEST_F(Relay, PerUserLayoutWithoutArgumentLogsUserMissing) {
  EXPECT_EQ(runRelay(temp.at("Orbelanta/Plomir")), 0);
  EXPECT_TRUE(isOneLineWith(logOf(temp.at("Orbelanta")), " - DADOS INSUF.(USUARIO)"));
}

TEST_F(Relay, PerUserLayoutWithAnEmptyOrEscapingArgumentLogsUserMissing) {
  EXPECT_EQ(runRelay(temp.at("Orbelanta/Plomir"), {""}), 0);
  EXPECT_EQ(runRelay(temp.at("Orbelanta/Plomir"), {"../../etc"}), 0);
  std::string log = logOf(temp.at("Orbelanta"));
  std::size_t split = log.find("\r\n") + 2;
  EXPECT_TRUE(isOneLineWith(log.substr(0, split), " - DADOS INSUF.(USUARIO)"));
  EXPECT_TRUE(isOneLineWith(log.substr(split), " - DADOS INSUF.(USUARIO)"));
}

TEST_F(Relay, AFolderAtTheDaysLogFileEndsWith217AndNoLine) {
  std::string logFolder = temp.at("Orbelanta/Log/Plomir");
  // A folder for today and tomorrow, so the test holds across midnight.
  platform::LocalTime today = platform::systemClock().now();
  std::filesystem::create_directories(logFolder + "/Plomir_" + makeDateStamp(today) + ".log");
  today.day += 1;
  std::filesystem::create_directories(logFolder + "/Plomir_" + makeDateStamp(today) + ".log");
  EXPECT_EQ(runRelay(temp.at("Orbelanta/Plomir")), 217);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path()))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

TEST_F(Relay, AnUncreatableLogFolderEndsWith217) {
  writeBytes(temp.at("apps/Log"), "a file where the log folder belongs");
  EXPECT_EQ(runRelay(sharedFolder()), 217);
  EXPECT_EQ(readBytes(temp.at("apps/Log")), "a file where the log folder belongs");
}

// ctest runs this once under LC_ALL=pt_BR.UTF-8 and once under LC_ALL=de_DE.UTF-8. The whole
// test process runs in the locale, as Wine takes a program's locale from its Unix parent.
TEST_F(Relay, StampsInTheShortDateFormOfTheLocale) {
  static const std::map<std::string, std::string> dates{
      {"pt_BR.UTF-8", "[0-3][0-9]/[01][0-9]/20[0-9]{2}"},
      {"de_DE.UTF-8", "[0-3][0-9]\\.[01][0-9]\\.20[0-9]{2}"}};
  const char* locale = std::getenv("LC_ALL");
  if (locale == nullptr || dates.count(locale) == 0)
    GTEST_SKIP() << "runs under LC_ALL=pt_BR.UTF-8 or LC_ALL=de_DE.UTF-8";
  EXPECT_EQ(runRelay(sharedFolder()), 0);
  std::regex line(dates.at(locale) +
                  "( [0-2][0-9]:[0-5][0-9]:[0-5][0-9])? - ARQUIVO DE COMANDOS NAO EXISTE\r\n");
  EXPECT_TRUE(std::regex_match(sharedLog(), line)) << locale << ": " << sharedLog();
}

}  // namespace
}  // namespace plomir::testing
