// Windows as the relay's users run it: what a Windows system gives differently from Linux,
// checked under Wine where Wine can show it.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <regex>
#include <sstream>

#include "src/platform/text_win32.h"
#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

using Windows = RelayFixture;
using LookalikeUserIds = RelayFixture;
using CodePage932 = RelayFixture;
using CodePage1252 = RelayFixture;

// Run by ctest under LC_ALL=pt_BR.UTF-8, which gives code page 1252.
TEST_F(LookalikeUserIds, AnIdTheCodePageCannotHoldIsMissingNotAnotherUsersFiles) {
  if (::GetACP() != 1252) GTEST_SKIP() << "runs under code page 1252";
  std::string suffix = std::to_string(std::random_device{}());
  serve({});
  writeBytes(perUserFile("plomir_Michal" + suffix + ".txt"),
             "x|127.0.0.1|" + serverPort() + "|STATUS");
  EXPECT_EQ(runRelay(temp.at("Orbelanta/Plomir"), {"Micha\xc5\x82" + suffix}), 0);
  EXPECT_TRUE(isOneLineWith(logOf(temp.at("Orbelanta")), " - DADOS INSUF.(USUARIO)"));
  stopServer();
  EXPECT_TRUE(server->closeDelaysMs().empty()) << "the relay connected to Michal's server";
  EXPECT_FALSE(std::filesystem::exists(perUserFile("retorno_plomir_Michal" + suffix + ".txt")));
}

// A settings failure is traced in the temporary folder; one whose name code page 1252 lacks
// ("ł") is reached by its short name, so the trace is never lost.
TEST_F(CodePage1252,
       ASettingsFailureIsTracedThoughTheTemporaryFolderHasACharacterTheCodePageLacks) {
  if (::GetACP() != 1252) GTEST_SKIP() << "runs under code page 1252";
  std::filesystem::path tmp = temp.path() / std::filesystem::u8path("tmp-\xc5\x82");
  std::filesystem::create_directories(tmp);
  writeBytes(temp.path() / "bad.ini", "[relay]\ntrace = maybe\n");
  std::u8string utf8 = tmp.u8string();
  std::string tmpText(utf8.begin(), utf8.end());
  EXPECT_EQ(
      runRelay(sharedFolder(), {},
               {{"PLOMIR_SETTINGS", temp.at("bad.ini")}, {"TEMP", tmpText}, {"TMP", tmpText}}),
      217);
  std::string trace;
  for (const auto& entry : std::filesystem::directory_iterator(tmp))
    if (entry.path().extension() == ".trace") trace += readBytes(entry.path());
  EXPECT_NE(trace.find("temporary-folder-from=short-name"), std::string::npos) << trace;
  EXPECT_NE(trace.find("failure=settings"), std::string::npos) << trace;
}

// Wine has no server side of SChannel, so the Windows test server speaks no TLS; it says so
// and what to use instead, where a newcomer reads it.
TEST_F(Windows, TheTestServerRefusesTlsOptionsSayingWhatToUseInstead) {
  ProcessResult result = runProcess(
      {PLOMIR_TESTSERVER_PATH, {"--tls-cert", "a.pem", "--tls-key", "a.key"}, temp.path(), {}, {}});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.standardOutput.find("speaks no TLS"), std::string::npos)
      << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("Linux plomir-testserver"), std::string::npos);
}

// Run by ctest alone under LC_ALL=ja_JP.UTF-8, which gives code page 932, where the katakana
// "so" (U+30BD) is the bytes 0x83 0x5C and its second byte looks like a separator.
constexpr wchar_t So[] = L"\u30BD";

TEST_F(CodePage932, AFolderNameWithASecondByte5CLogsBesideItAndMakesNothingElse) {
  ASSERT_EQ(::GetACP(), 932u) << "this test needs code page 932 (the ja_JP.UTF-8 locale)";
  std::filesystem::path apps = temp.path() / "Apps";
  EXPECT_EQ(runRelay(apps / (std::wstring(So) + L"Relay")), 0);
  EXPECT_TRUE(isOneLineWith(logOf(apps), " - ARQUIVO DE COMANDOS NAO EXISTE"));
  std::vector<std::wstring> made;
  for (const auto& entry : std::filesystem::directory_iterator(apps))
    made.push_back(entry.path().filename().wstring());
  std::sort(made.begin(), made.end());
  EXPECT_TRUE((made == std::vector<std::wstring>{L"Log", std::wstring(So) + L"Relay"}))
      << made.size() << " entries in Apps";
}

TEST_F(CodePage932, AUserIdWithASecondByte5CReadsItsOwnFiles) {
  ASSERT_EQ(::GetACP(), 932u) << "this test needs code page 932 (the ja_JP.UTF-8 locale)";
  serve({});
  std::filesystem::path folder = perUserFile("");
  writeBytes(folder / (std::wstring(L"plomir_") + So + L".txt"),
             "x|127.0.0.1|" + serverPort() + "|STATUS");
  EXPECT_EQ(runRelay(temp.at("Orbelanta/Plomir"), {"\xe3\x82\xbd"}), 0);
  EXPECT_EQ(readBytes(folder / (std::wstring(L"retorno_plomir_") + So + L".txt")), "OK\r\n");
  EXPECT_EQ(logOf(temp.at("Orbelanta")), "");
}

TEST_F(Windows, TheLayoutReadsTheWorkingFolderInItsStoredCase) {
  std::filesystem::create_directories(temp.path() / "Orbelanta" / "Plomir");
  // Entered as the caller spelled it; the per-user layout still finds "Orbelanta".
  EXPECT_EQ(runRelay(temp.path() / "ORBELANTA" / "PLOMIR"), 0);
  EXPECT_TRUE(isOneLineWith(logOf(temp.at("Orbelanta")), " - DADOS INSUF.(USUARIO)"));
}

std::wstring versionValue(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!::VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST_F(Windows, EachProgramCarriesItsVersionAndManifest) {
  for (const char* path : {PLOMIR_RELAY_PATH, PLOMIR_CHECK_PATH}) {
    std::wstring program = platform::wideFromUtf8(path);
    std::wstring name = program.substr(program.find_last_of(L"/\\") + 1);
    SCOPED_TRACE(path);
    DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
    // The build's version, from the project's one place for it, and marked when not a release.
    EXPECT_TRUE(versionValue(info, L"FileVersion") == PLOMIR_VERSION_TEXT);
    EXPECT_TRUE(versionValue(info, L"ProductVersion") == PLOMIR_VERSION_TEXT);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    EXPECT_EQ((fixed->dwFileFlags & VS_FF_PRERELEASE) != 0, !PLOMIR_RELEASE);
    EXPECT_EQ(std::wstring(PLOMIR_VERSION_TEXT).ends_with(L"-unreleased"), !PLOMIR_RELEASE);
    EXPECT_TRUE(versionValue(info, L"ProductName") == L"Plomir relay");
    EXPECT_TRUE(versionValue(info, L"OriginalFilename") == name);

    HMODULE image = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(image, found)));
    std::string manifest(bytes, ::SizeofResource(image, found));
    ::FreeLibrary(image);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);
    EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos);
  }
}

// The relay's message table, read back as Event Viewer reads it (FormatMessageW on the exe named
// as the source's message file): every id of the .mc file, with its severity bits, gives that
// file's sentence.
TEST(EventMessages, TheRelaysMessageTableHoldsEveryText) {
  std::istringstream mc(readBytes(PLOMIR_SOURCE_DIR "/src/platform/event_messages.mc"));
  struct Message {
    DWORD id = 0;
    std::string text;
  };
  std::vector<Message> messages;
  DWORD id = 0, severity = 0;
  bool inText = false;
  for (std::string line; std::getline(mc, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (inText) {
      if (line == ".") {
        inText = false;
        continue;
      }
      messages.back().text += line;
      continue;
    }
    if (line.starts_with("MessageId=")) id = static_cast<DWORD>(std::stoul(line.substr(10)));
    if (line.starts_with("Severity="))
      severity = line == "Severity=Warning" ? 2 : line == "Severity=Error" ? 3 : 0;
    if (line.starts_with("Language=")) {
      messages.push_back({severity << 30 | id, ""});
      inText = true;
    }
  }
  ASSERT_EQ(messages.size(), 9u);
  std::wstring relay = platform::wideFromUtf8(PLOMIR_RELAY_PATH);
  HMODULE image = ::LoadLibraryExW(relay.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  for (const Message& message : messages) {
    wchar_t text[1024] = L"";
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    image, message.id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                    text, 1024, nullptr);
    ASSERT_GT(length, 0u) << std::hex << message.id;
    std::string read = platform::utf8FromWide({text, length});
    while (read.ends_with('\n') || read.ends_with('\r')) read.pop_back();
    EXPECT_EQ(read, message.text) << std::hex << message.id;
  }
  ::FreeLibrary(image);
}

// A fast fail (and heap corruption, which Wine cannot show) ends the process at once with the
// system's status: no filter of the process runs.
TEST_F(Windows, ACrashEndsWith217OrTheSystemsStatusAndShowsNothing) {
  struct Case {
    const char* how;
    unsigned long status;
  };
  for (const Case& c : {Case{"fault", 217}, Case{"abort", 217}, Case{"terminate", 217},
                        Case{"fastfail", 0xC0000409}}) {
    ProcessResult result = runProcess({PLOMIR_CRASH_PROBE_PATH, {c.how}, {}, {}, {}});
    EXPECT_EQ(static_cast<unsigned long>(static_cast<unsigned>(result.exitStatus)), c.status)
        << c.how;
    EXPECT_EQ(result.standardOutput, "") << c.how;
    EXPECT_EQ(result.standardError, "") << c.how;
  }
}

// Another program holding the response file for a moment, as virus scanners, backup and
// indexing programs do right after a file was written.
class BusyResponseFile : public RelayFixture {
 protected:
  struct Holder {
    DWORD access;
    DWORD sharing;
    bool afterReset;  // takes the file once the relay has emptied it, else before the relay starts
    int holdMs;       // from the relay's connect, or from the reset; -1 until the relay ends
  };

  // Holds the response file as `holder` says while the relay runs; returns its exit status.
  int runWhileHeld(const Holder& holder) {
    std::atomic<bool> done{false};
    std::atomic<bool> connected{false};
    testserver::ServerScript script;
    script.onConnect = [&] { connected = true; };
    serve(script);
    commandServer("STATUS");
    writeBytes(sharedResponse(), "earlier answer\r\n");
    std::wstring file = std::filesystem::path(sharedResponse()).wstring();
    auto take = [&] {
      return ::CreateFileW(file.c_str(), holder.access, holder.sharing, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE held = holder.afterReset ? INVALID_HANDLE_VALUE : take();
    EXPECT_TRUE(holder.afterReset || held != INVALID_HANDLE_VALUE);
    std::thread holding([&] {
      auto emptied = [&] {
        WIN32_FILE_ATTRIBUTE_DATA data;
        return ::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data) &&
               data.nFileSizeLow == 0 && data.nFileSizeHigh == 0;
      };
      while (!done && !(holder.afterReset ? emptied() : connected.load())) ::Sleep(5);
      // The relay may still hold the emptied file for a moment.
      while (holder.afterReset && !done && (held = take()) == INVALID_HANDLE_VALUE) ::Sleep(1);
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(holder.holdMs);
      while (!done && (holder.holdMs < 0 || std::chrono::steady_clock::now() < until)) ::Sleep(5);
      if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
    });
    int status = runRelay(sharedFolder(), {}, {{"PLOMIR_TRACE", "1"}});
    done = true;
    holding.join();
    return status;
  }

  // The value of `field` on the trace's `event` line; -1 when the line or the field is missing.
  long long traced(const std::string& event, const std::string& field) {
    std::filesystem::path folder = temp.path() / "apps" / "Log" / "Plomir";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".trace") continue;
      std::smatch found;
      std::string bytes = readBytes(entry.path());
      if (std::regex_search(bytes, found,
                            std::regex(" " + event + ": [^\r]*" + field + "=([0-9]+)")))
        return std::stoll(found[1]);
    }
    return -1;
  }
};

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST_F(BusyResponseFile, AScannerThatLetsGoWithinTheWaitOnlyDelaysTheReset) {
  EXPECT_EQ(runWhileHeld({GENERIC_READ, ShareAll, false, 1000}), 0);
  EXPECT_EQ(readBytes(sharedResponse()), "OK\r\n");
  EXPECT_GE(traced("response-reset", "busy-ms"), 500);
  EXPECT_EQ(traced("response-write", "busy-ms"), -1);
  EXPECT_EQ(sharedLog(), "");
}

TEST_F(BusyResponseFile, AScannerThatNeverLetsGoEndsWith217AndKeepsTheEarlierContent) {
  EXPECT_EQ(runWhileHeld({GENERIC_READ, ShareAll, false, -1}), 217);
  EXPECT_EQ(readBytes(sharedResponse()), "earlier answer\r\n");
  EXPECT_GE(traced("end", "busy-ms"), 3000);
  EXPECT_EQ(sharedLog(), "");
}

// A reader that lets others only read keeps the answer's write out too.
TEST_F(BusyResponseFile, AReaderSharingOnlyReadingDelaysTheWriteOfTheAnswer) {
  EXPECT_EQ(runWhileHeld({GENERIC_READ, FILE_SHARE_READ, true, 7000}), 0);
  EXPECT_EQ(readBytes(sharedResponse()), "OK\r\n");
  EXPECT_GE(traced("response-write", "busy-ms"), 300);
}

TEST_F(BusyResponseFile, AReaderSharingOnlyReadingThatNeverLetsGoLosesTheAnswer) {
  EXPECT_EQ(runWhileHeld({GENERIC_READ, FILE_SHARE_READ, true, -1}), 217);
  EXPECT_EQ(readBytes(sharedResponse()), "");
  EXPECT_GE(traced("end", "busy-ms"), 3000);
}

// "グ" is 0x83 0x4F in code page 932: its second byte is the "O" the layout word starts with.
TEST_F(CodePage932, AFolderWhoseSecondByteStartsTheLayoutWordKeepsTheSharedLayout) {
  ASSERT_EQ(::GetACP(), 932u) << "this test needs code page 932 (the ja_JP.UTF-8 locale)";
  std::filesystem::path base = temp.path() / (std::wstring(L"\u30B0") + L"rbelanta");
  EXPECT_EQ(runRelay(base / L"Relay"), 0);
  EXPECT_TRUE(isOneLineWith(logOf(base), " - ARQUIVO DE COMANDOS NAO EXISTE"));
}

}  // namespace
}  // namespace plomir::testing
