#include <windows.h>

#include <stdexcept>
#include <thread>

#include "src/platform/text_win32.h"
#include "tests/support/relay_process.h"

namespace plomir::testing {
namespace {

std::wstring wide(const std::string& text) {
  return platform::wideFromAnsi(text);
}

// The arguments go into the command line as they are, so a test can write any quoting.
std::wstring commandLine(const ProcessStart& start) {
  std::wstring line = L"\"" + wide(start.program) + L"\"";
  for (const std::string& argument : start.arguments) line += L" " + wide(argument);
  return line;
}

std::wstring environmentBlock(const ProcessStart& start) {
  std::wstring block;
  wchar_t* inherited = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = inherited; *entry != L'\0'; entry += wcslen(entry) + 1) {
    block += entry;
    block += L'\0';
  }
  ::FreeEnvironmentStringsW(inherited);
  for (const auto& [name, value] : start.environment) {
    block += wide(name) + L"=" + wide(value);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

void drain(HANDLE pipe, std::string& sink) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    sink.append(buffer, got);
  ::CloseHandle(pipe);
}

}  // namespace

ProcessResult runProcess(const ProcessStart& start) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(&outRead, &outWrite, &inheritable, 0) ||
      !::CreatePipe(&errRead, &errWrite, &inheritable, 0))
    throw std::runtime_error("CreatePipe failed");
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  std::wstring line = commandLine(start);
  std::wstring environment = environmentBlock(start);
  std::wstring folder = start.workingFolder.wstring();
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
                        &process))
    throw std::runtime_error("CreateProcess failed");
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);

  ProcessResult result;
  std::thread errors([&] { drain(errRead, result.standardError); });
  drain(outRead, result.standardOutput);
  errors.join();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  result.exitStatus = static_cast<int>(status);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return result;
}

}  // namespace plomir::testing
