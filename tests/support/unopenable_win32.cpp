/*
 * Writes a small file and then keeps it open for appending for as long as the returned object
 * lives.
 */
#include "src/platform/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unopenable.h"

namespace plomir::testing {
namespace {

class HeldForWriting final : public Unopenable {
 public:
  explicit HeldForWriting(const std::string& path) {
    // writeBytes() has closed its own stream by the time the lasting handle is opened.
    writeBytes(path, "x|127.0.0.1|3434|STATUS\r\n");
    file_.open(path, platform::FileAccess::AppendLettingOthersRead);
  }

 private:
  platform::FileHandle file_;
};

}  // namespace

std::unique_ptr<Unopenable> makeUnopenable(const std::string& path) {
  return std::make_unique<HeldForWriting>(path);
}

}  // namespace plomir::testing
