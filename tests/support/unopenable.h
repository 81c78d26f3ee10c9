// An entry that exists and is no folder, yet cannot be opened for reading.
#pragma once

#include <memory>
#include <string>

namespace plomir::testing {

class Unopenable {
 public:
  virtual ~Unopenable() = default;
};

// Linux: a socket's name in the file system. Windows: a file another handle holds open for
// writing, which the relay's read-only sharing excludes.
std::unique_ptr<Unopenable> makeUnopenable(const std::string& path);

}  // namespace plomir::testing
