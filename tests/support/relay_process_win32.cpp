/*
 * Starts one child with its outputs on pipes and NUL as its input, reads both streams at once and
 * then takes its exit code. Handles owns every handle of the run, so a throw at any step leaks
 * none. InheritOnly names the three that the child may have. The parent closes its own write ends
 * after the start, because the reads end only when the last writer is gone.
 */
#include <windows.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <thread>

#include "src/platform/text_win32.h"
#include "tests/support/relay_process.h"

namespace plomir::testing {
namespace {

using platform::wideFromUtf8;

// The arguments go into the command line as they are, so a test can write any quoting.
std::wstring commandLine(const ProcessStart& start) {
  // The wrapper's words and the program are quoted here, the arguments are not: program C:\a
  // b\r.exe with argument x gives "C:\a b\r.exe" x.
  std::wstring line;
  for (const std::string& word : start.wrapper) line += L"\"" + wideFromUtf8(word) + L"\" ";
  line += L"\"" + wideFromUtf8(start.program) + L"\"";
  for (const std::string& argument : start.arguments) line += L" " + wideFromUtf8(argument);
  return line;
}

std::wstring environmentBlock(const ProcessStart& start) {
  std::vector<std::string> inherited;
  wchar_t* strings = ::GetEnvironmentStringsW();
  // The system's block is a row of null-ended strings closed by an empty one, so each step passes
  // the text and its null.
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1)
    inherited.push_back(platform::utf8FromWide(entry));
  ::FreeEnvironmentStringsW(strings);
  std::wstring block;
  for (const std::string& entry : changedEnvironment(inherited, start.environment)) {
    block += wideFromUtf8(entry);
    block += L'\0';
  }
  // This second null closes the block; without it the system would read on past the last entry.
  block += L'\0';
  return block;
}

// To be called straight after the failed call, before another one replaces the last error.
StartRefused refused(const char* call) {
  return StartRefused(std::string(call) + " failed, error " + std::to_string(::GetLastError()));
}

void drain(HANDLE pipe, std::string& sink) {
  char buffer[65536];
  DWORD got = 0;
  // When the last write end closes, ReadFile fails with a broken pipe. That is the normal end of
  // the output here, not an error.
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    sink.append(buffer, got);
}

// Closes the handles it holds, on every way out.
class Handles {
 public:
  ~Handles() {
    for (HANDLE handle : held_)
      if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  // A deque, so that a reference to one handle stays valid while more are added.
  HANDLE& add() { return held_.emplace_back(nullptr); }
  void close(HANDLE& handle) {
    ::CloseHandle(handle);
    // The null tells the destructor to pass over it, so the handle isn't closed twice.
    handle = nullptr;
  }

 private:
  std::deque<HANDLE> held_;
};

// The child inherits only the handles in `inherited`, not the pipes of runs that other
// threads start at the same moment.
class InheritOnly {
 public:
  // The attribute list keeps a pointer to the array of handles, not a copy, which is why the array
  // is a member and must live until the process is created. The first initialize call is expected
  // to fail: it only reports the size of the buffer.
  explicit InheritOnly(std::vector<HANDLE> inherited) : handles_(std::move(inherited)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size) ||
        !::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      throw std::runtime_error("cannot limit the inherited handles");
  }
  ~InheritOnly() { ::DeleteProcThreadAttributeList(list_); }
  LPPROC_THREAD_ATTRIBUTE_LIST get() { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

ProcessResult runProcessOnce(const ProcessStart& start) {
  // The handles must be inheritable as well as listed, since the list narrows inheritance and
  // doesn't grant it.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handles handles;
  HANDLE &outRead = handles.add(), &outWrite = handles.add();
  HANDLE &errRead = handles.add(), &errWrite = handles.add();
  HANDLE& input = handles.add();
  if (!::CreatePipe(&outRead, &outWrite, &inheritable, 0) ||
      !::CreatePipe(&errRead, &errWrite, &inheritable, 0))
    throw refused("CreatePipe");
  input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                        OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) throw refused("CreateFileW NUL");
  InheritOnly inherit({input, outWrite, errWrite});

  STARTUPINFOEXW startup{};
  // The size is that of the extended structure, which EXTENDED_STARTUPINFO_PRESENT announces to
  // the system.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = outWrite;
  startup.StartupInfo.hStdError = errWrite;
  startup.lpAttributeList = inherit.get();
  PROCESS_INFORMATION process{};
  std::wstring line = commandLine(start);
  std::wstring environment = environmentBlock(start);
  std::wstring folder = start.workingFolder.wstring();
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant. TRUE is needed for the handle list to have an effect.
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                        environment.data(), folder.empty() ? nullptr : folder.c_str(),
                        &startup.StartupInfo, &process))
    throw refused("CreateProcessW");
  handles.add() = process.hProcess;
  handles.add() = process.hThread;
  handles.close(outWrite);
  handles.close(errWrite);

  ProcessResult result;
  // Standard error has its own thread, so a child that fills one pipe while the other is being
  // read can't block for good.
  std::thread errors([&] { drain(errRead, result.standardError); });
  drain(outRead, result.standardOutput);
  errors.join();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  // Codes above the int range turn negative: 0xC0000005 is seen as -1073741819.
  result.exitStatus = static_cast<int>(status);
  return result;
}

}  // namespace plomir::testing
