#include <windows.h>

#include "src/platform/policy.h"
#include "src/platform/process.h"
#include "src/platform/text_win32.h"

namespace plomir::platform {
namespace {

constexpr wchar_t RelayKey[] = L"SOFTWARE\\Policies\\Plomir\\Relay";

// Closes the key on every way out.
class Key {
 public:
  ~Key() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  // The 64-bit view, where Group Policy writes for a 64-bit program.
  LSTATUS open(HKEY parent, const wchar_t* name) {
    return ::RegOpenKeyExW(parent, name, 0, KEY_READ | KEY_WOW64_64KEY, &key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

PolicyProblem problem(std::string path, std::string value, LSTATUS code) {
  return {std::move(path), std::move(value), static_cast<int>(code),
          systemErrorText(static_cast<int>(code))};
}

// Every value of an open key; false, with the problem, when one cannot be read.
bool readValues(HKEY key, const std::string& path, PolicyKey& into, PolicyRead& read) {
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];
    DWORD nameSize = static_cast<DWORD>(std::size(name));
    DWORD type = 0, size = 0;
    LSTATUS status = ::RegEnumValueW(key, index, name, &nameSize, nullptr, &type, nullptr, &size);
    if (status == ERROR_NO_MORE_ITEMS) return true;
    PolicyValue value{utf8FromWide({name, nameSize}), "", type == REG_SZ};
    if (status == ERROR_SUCCESS && value.string) {
      std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
      DWORD dataSize = static_cast<DWORD>(data.size() * sizeof(wchar_t));
      nameSize = static_cast<DWORD>(std::size(name));
      status = ::RegEnumValueW(key, index, name, &nameSize, nullptr, &type,
                               reinterpret_cast<BYTE*>(data.data()), &dataSize);
      // A REG_SZ need not end in its terminator; it ends at the first one.
      data.resize(std::min<std::size_t>(dataSize / sizeof(wchar_t), data.size()));
      value.text = utf8FromWide(std::wstring_view(data.c_str()));
    }
    if (status != ERROR_SUCCESS) {
      read.problem = problem(path, value.name, status);
      return false;
    }
    into.values.push_back(std::move(value));
  }
}

// The names of an open key's subkeys; false, with the problem, when they cannot be listed.
bool readSubkeys(HKEY key, const std::string& path, std::vector<std::wstring>& names,
                 PolicyRead& read) {
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];  // a key name's documented limit is 255 characters
    DWORD nameSize = static_cast<DWORD>(std::size(name));
    LSTATUS status =
        ::RegEnumKeyExW(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return true;
    if (status != ERROR_SUCCESS) {
      read.problem = problem(path, "", status);
      return false;
    }
    names.emplace_back(name, nameSize);
  }
}

// Each subkey of Relay with its values, and the names of the keys below it.
void readSubkeysOfRelay(HKEY relay, PolicyRead& read) {
  std::vector<std::wstring> names;
  if (!readSubkeys(relay, std::string(PolicyRoot), names, read)) return;
  for (const std::wstring& name : names) {
    PolicyKey& into = read.keys.emplace_back(PolicyKey{utf8FromWide(name), {}, {}});
    std::string path = std::string(PolicyRoot) + "\\" + into.name;
    Key key;
    LSTATUS status = key.open(relay, name.c_str());
    if (status != ERROR_SUCCESS) {
      read.problem = problem(path, "", status);
      return;
    }
    std::vector<std::wstring> below;
    if (!readValues(key.get(), path, into, read) || !readSubkeys(key.get(), path, below, read))
      return;
    for (const std::wstring& each : below) into.subkeys.push_back(utf8FromWide(each));
  }
}

}  // namespace

PolicyRead readMachinePolicy() {
  PolicyRead read;
  Key relay;
  LSTATUS status = relay.open(HKEY_LOCAL_MACHINE, RelayKey);
  if (status == ERROR_FILE_NOT_FOUND) return read;
  if (status != ERROR_SUCCESS) {
    read.problem = problem(std::string(PolicyRoot), "", status);
    return read;
  }
  read.keys.emplace_back();
  if (readValues(relay.get(), std::string(PolicyRoot), read.keys.front(), read))
    readSubkeysOfRelay(relay.get(), read);
  return read;
}

}  // namespace plomir::platform
