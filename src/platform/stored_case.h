// A Windows path with each component after its root spelled as the file system stores it,
// for any code unit, so that its rule runs in tests on every system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plomir::platform {

// How long the root of `path` is: "X:\", "\\server\share\", "\\?\X:\" or
// "\\?\UNC\server\share\"; 0 for a path without one.
template <typename Unit>
std::size_t rootLength(std::basic_string_view<Unit> path) {
  constexpr Unit Separator = '\\';
  auto after = [&](std::size_t from, int separators) -> std::size_t {
    for (std::size_t at = from; at < path.size(); ++at)
      if (path[at] == Separator && --separators == 0) return at + 1;
    return 0;
  };
  auto isPrefix = [&](std::string_view ascii) {
    if (path.size() < ascii.size()) return false;
    for (std::size_t i = 0; i < ascii.size(); ++i)
      if (path[i] != static_cast<Unit>(ascii[i])) return false;
    return true;
  };
  if (isPrefix("\\\\?\\UNC\\")) return after(8, 2);
  if (isPrefix("\\\\?\\")) return path.size() >= 7 && path[5] == ':' ? after(4, 1) : 0;
  if (isPrefix("\\\\")) return after(2, 2);
  if (path.size() >= 3 && path[1] == ':' && path[2] == Separator) return 3;
  return 0;
}

// Replaces each component after the root by storedName(the path up to that component), the
// name the file system reports for it, but only when sameIgnoringCase(reported, component):
// a failed lookup, an 8.3 short spelling or a renamed folder keeps the caller's spelling. The
// root (drive letter, server, share) stays as given.
template <typename Unit, typename StoredName, typename SameIgnoringCase>
std::basic_string<Unit> inStoredCase(std::basic_string_view<Unit> path, StoredName storedName,
                                     SameIgnoringCase sameIgnoringCase) {
  constexpr Unit Separator = '\\';
  std::size_t at = rootLength(path);
  if (at == 0) return std::basic_string<Unit>(path);
  std::basic_string<Unit> result(path.substr(0, at));
  while (at < path.size()) {
    std::size_t end = std::min(path.find(Separator, at), path.size());
    std::basic_string_view<Unit> component = path.substr(at, end - at);
    std::optional<std::basic_string<Unit>> stored;
    if (!component.empty()) stored = storedName(path.substr(0, end));
    if (stored && sameIgnoringCase(std::basic_string_view<Unit>(*stored), component))
      result += *stored;
    else
      result += component;
    if (end < path.size()) result += Separator;
    at = end + 1;
  }
  return result;
}

}  // namespace plomir::platform
