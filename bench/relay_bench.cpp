// Micro-benchmarks of the relay's hot paths: reading a message, splitting a command file,
// rendering a start stamp. Time per byte should stay flat as sizes grow.
#include <benchmark/benchmark.h>

#include "src/command/command_file.h"
#include "src/exchange/server_exchange.h"
#include "src/output/start_stamp.h"

namespace plomir {
namespace {

// A connection that hands out a prepared message in pieces of a fixed size, at once.
class PiecesStream final : public platform::Stream {
 public:
  // The string is held by reference, here and in PiecesNetwork, so a message of 128 MiB is not
  // copied per connection; it must outlive both.
  PiecesStream(const std::string& message, std::size_t pieceSize)
      : message_(message), pieceSize_(pieceSize) {}
  platform::Received receive(std::span<char> into, int) override {
    // The smallest of three bounds wins: with 64 KiB pieces and 10 KiB left, 10 KiB are handed
    // out. Past the end the size is 0 with the status still Received, so a reader has to stop at
    // the message's own end byte.
    std::size_t size = std::min({pieceSize_, into.size(), message_.size() - offset_});
    message_.copy(into.data(), size, offset_);
    offset_ += size;
    return {platform::ReceiveStatus::Received, size};
  }
  std::ptrdiff_t sendSome(std::string_view bytes) override {
    return static_cast<std::ptrdiff_t>(bytes.size());
  }
  void waitWritable(int) override {}
  int lastSystemError() const override { return 0; }

 private:
  const std::string& message_;
  std::size_t pieceSize_;
  std::size_t offset_ = 0;
};

class PiecesNetwork final : public platform::Network {
 public:
  PiecesNetwork(const std::string& message, std::size_t pieceSize)
      : message_(message), pieceSize_(pieceSize) {}
  platform::Connection connect(const std::string&, const std::string&,
                               std::span<const platform::AddressFamily>,
                               const platform::ConnectRequest&) override {
    // Each connection gets a new stream that starts at offset 0, so the same message can be read
    // again in the next iteration.
    return {std::make_unique<PiecesStream>(message_, pieceSize_), {}};
  }

 private:
  const std::string& message_;
  std::size_t pieceSize_;
};

// Reading a greeting of the given size: framing into blocks, with no pause.
void readMessage(benchmark::State& state) {
  // The arguments are scaled by shifts: 16 becomes 16,777,216 bytes of message, and a piece of 64
  // becomes 65,536 bytes.
  std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  std::size_t pieceSize = static_cast<std::size_t>(state.range(1)) << 10;
  std::string message(size, 'a');
  // The end mark replaces the last 'a' instead of being added, so the message stays at exactly
  // `size` bytes, the number the throughput is counted with.
  message.back() = EndOfMessage;
  for (auto _ : state) {
    PiecesNetwork network(message, pieceSize);
    ServerExchange exchange(network, platform::systemClock(), ExchangeTimings{});
    Greeting greeting = exchange.openSession("127.0.0.1", "1");
    benchmark::DoNotOptimize(greeting.text.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(readMessage)
    ->ArgsProduct({{1, 16, 128}, {64, 1024}})
    ->ArgNames({"MiB", "KiBPiece"})
    ->Unit(benchmark::kMillisecond);

void splitCommandFile(benchmark::State& state) {
  // Decimal megabytes here, unlike the MiB of readMessage.
  std::size_t size = static_cast<std::size_t>(state.range(0)) * 1'000'000;
  std::string content;
  for (int i = 0; i < 1000; ++i) content += "x|127.0.0.1|3434|\"STATUS \"\"quoted\"\"\"\r\n";
  // One short line is 38 bytes, so the thousand take 38,000, and this last line's prefix takes 17.
  // For 1 MB that leaves 961,983 bytes of 'c', and the content comes to exactly 1,000,000.
  content += "x|127.0.0.1|3434|" + std::string(size - content.size() - 17, 'c');
  for (auto _ : state) {
    CommandRead record = parseCommandRecord(content);
    benchmark::DoNotOptimize(&record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(splitCommandFile)->Arg(1)->Arg(100)->ArgName("MB")->Unit(benchmark::kMillisecond);

void renderStartStamp(benchmark::State& state) {
  StampSettings settings;
  settings.shortDatePattern = "dd/MM/yyyy";
  settings.hourLeadingZero = true;
  // The hour has one digit, so with hourLeadingZero on the padding is part of what is measured.
  platform::LocalTime reading{2024, 12, 14, 9, 37, 5, 250, 6};
  for (auto _ : state) benchmark::DoNotOptimize(formatStartStamp(reading, settings));
}
BENCHMARK(renderStartStamp);

}  // namespace
}  // namespace plomir

BENCHMARK_MAIN();
