/*
 * Makes a uniquely named folder under the system's temporary one and removes it with the object,
 * and reads and writes whole files as raw bytes. Failed reads and writes throw, so a test stops
 * there.
 */
#include "tests/support/temp_folder.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace plomir::testing {

TempFolder::TempFolder() {
  // Tests run in parallel processes: a random part keeps their folders apart.
  static const auto process = std::random_device{}();
  // Tells apart the folders of one process, also when threads make them at the same time.
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("plomir-test-" + std::to_string(process) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  // With an error code remove_all doesn't report failure by throwing, which would end the program
  // from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::at(std::string_view relative) const {
  return (path_ / relative).string();
}

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing file must not pass for an empty one.
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace plomir::testing
