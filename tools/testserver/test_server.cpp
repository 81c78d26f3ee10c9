/*
 * Plays a scripted server to each client that connects: handshake if there is TLS, greeting,
 * command, answer, then a wait for the client's close. serve accepts clients and passes each to
 * serveClient, on its own thread or in turn; the script's modes decide where the conversation
 * breaks off. Client threads share the script, which is only read, and the recorded commands and
 * close delays, which mutex_ guards. Loops that wait on a client look at stopping_ between short
 * waits, which is how stop() ends them.
 */
#include "tools/testserver/test_server.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "src/exchange/protocol.h"

namespace plomir::testserver {
namespace {

// The longest a single wait lasts before its loop looks at stopping_ again.
constexpr int PollMs = 100;
constexpr std::string_view EndByte(&EndOfMessage, 1);

bool sendAll(platform::Stream& client, std::string_view bytes) {
  return platform::sendAll(client, bytes, PieceLimit, platform::systemClock(), SendNoProgressMs)
             .end == platform::SendEnd::Sent;
}

void pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

platform::ReceiveStatus receiveInto(platform::Stream& client, std::string& into) {
  char piece[65536];
  platform::Received got = client.receive(piece, PollMs);
  into.append(piece, got.bytes);
  return got.status;
}

// A timeout only means that the client is quiet for now; a close and a failure both count as the
// end.
bool ended(platform::ReceiveStatus status) {
  return status != platform::ReceiveStatus::Received && status != platform::ReceiveStatus::TimedOut;
}

}  // namespace

// The text is built while the probe still holds the port; its destructor then frees it.
std::string closedPort() {
  Listener probe(platform::AddressFamily::IPv4, 0);
  return std::to_string(probe.port());
}

// The letters start over after z: 28 bytes are a to z, then "ab".
std::string patternAnswer(std::size_t size) {
  std::string answer(size, '\0');
  for (std::size_t i = 0; i < size; ++i) answer[i] = static_cast<char>('a' + i % 26);
  return answer;
}

// Members are built in declaration order, so script_ is filled before tls_ reads it; the parameter
// has been moved from by then.
TestServer::TestServer(ServerScript script, platform::AddressFamily family, std::uint16_t port)
    : script_(std::move(script)),
      listener_(family, port),
      tls_(script_.tls ? std::make_unique<TlsServer>(*script_.tls) : nullptr) {}

void TestServer::serve(int connections, Clients clients) {
  struct Served {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Served> threads;
  // The count rises only when a client came, so empty polls do not use up connections.
  for (int served = 0; !stopping_ && (connections == 0 || served < connections);) {
    Client client = listener_.accept(PollMs);
    if (!client.stream) continue;
    ++served;
    if (clients == Clients::OneAfterAnother) {
      serveClient(client);
      continue;
    }
    // Threads whose client has gone are joined as new ones come, so a long run keeps few.
    std::erase_if(threads, [](Served& each) {
      // The flag is set after the conversation has ended, so this join hardly waits. Joining a
      // thread still talking would hold up new clients.
      if (!*each.done) return false;
      each.thread.join();
      return true;
    });
    // The flag lives on the heap because the vector moves its entries about while the thread still
    // writes to it; both sides keep it alive.
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads.push_back({std::thread([this, done, client = std::move(client)]() mutable {
                         serveClient(client);
                         *done = true;
                       }),
                       done});
  }
  // A std::thread destroyed while joinable ends the process, so the remaining conversations are
  // waited for, even after stop().
  for (Served& each : threads) each.thread.join();
}

// A failed handshake records -1 too, so closeDelaysMs() has an entry for this client as well.
void TestServer::serveClient(Client& client) {
  if (tls_ && !tls_->accept(client)) {
    std::lock_guard lock(mutex_);
    closeDelaysMs_.push_back(-1);
    return;
  }
  serveOne(client);
}

std::vector<std::string> TestServer::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<long long> TestServer::closeDelaysMs() const {
  std::lock_guard lock(mutex_);
  return closeDelaysMs_;
}

// Whatever the client still sends is read and thrown away, since its close shows only once the
// data before it has been read.
bool TestServer::waitForClose(platform::Stream& client) {
  std::string ignored;
  while (!stopping_) {
    ignored.clear();
    if (ended(receiveInto(client, ignored))) return true;
  }
  return false;
}

bool TestServer::greet(platform::Stream& client) {
  if (script_.onConnect) script_.onConnect();
  switch (script_.greetingMode) {
    case GreetingMode::Normal: {
      // Greeting and early answer are joined into one text and sent by one call, so the client may
      // find both in a single read.
      std::string burst = script_.greeting + std::string(EndByte);
      if (script_.answerMode == AnswerMode::AnswerWithGreeting ||
          script_.answerMode == AnswerMode::NeverRead)
        burst += script_.answer + std::string(EndByte);
      sendAll(client, burst);
      return true;
    }
    case GreetingMode::SilentGreeting:
      waitForClose(client);
      return false;
    case GreetingMode::GreetingWithoutEnd:
      sendAll(client, script_.greeting);
      waitForClose(client);
      return false;
    case GreetingMode::CloseBeforeGreetingEnd:
      sendAll(client, script_.greeting);
      return false;
  }
  return false;
}

bool TestServer::readCommand(platform::Stream& client) {
  std::string received;
  std::size_t end;
  // The trailer may arrive split over two reads, so the search covers everything received so far.
  // Bytes after it are dropped.
  while ((end = received.find(CommandTrailer)) == std::string::npos) {
    if (stopping_ || ended(receiveInto(client, received))) return false;
  }
  received.resize(end);
  // Called before the lock is taken, so the callback may itself call commands() without a
  // deadlock.
  if (script_.onCommand) script_.onCommand(received);
  std::lock_guard lock(mutex_);
  commands_.push_back(std::move(received));
  return true;
}

void TestServer::serveOne(Client& client) {
  long long closeDelayMs = -1;
  bool greeted = greet(*client.stream);
  if (greeted && script_.answerMode == AnswerMode::NeverRead) {
    while (!stopping_) pause(PollMs);
  } else if (greeted && script_.answerMode != AnswerMode::CloseBeforeCommand &&
             readCommand(*client.stream)) {
    auto commandAt = std::chrono::steady_clock::now();
    answer(client);
    // A null stream means that answer ended the connection, so the delay stays -1.
    if (client.stream && waitForClose(*client.stream))
      closeDelayMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - commandAt)
                         .count();
  }
  std::lock_guard lock(mutex_);
  closeDelaysMs_.push_back(closeDelayMs);
}

// Leaves client.stream null when the server itself ended the connection.
void TestServer::answer(Client& client) {
  std::string_view answer = script_.answer;
  platform::Stream& stream = *client.stream;
  switch (script_.answerMode) {
    case AnswerMode::Normal: {
      // At least one piece, even for 0 or less. The last takes the remainder: 10 bytes in 4 pieces
      // go as 2, 2, 2 and 4. With more pieces than bytes the early ones are empty and the whole
      // answer comes last.
      std::size_t pieces = std::max(script_.answerPieces, 1);
      std::size_t size = answer.size() / pieces;
      for (std::size_t i = 0; i + 1 < pieces; ++i) {
        sendAll(stream, answer.substr(i * size, size));
        pause(script_.pieceGapMs);
      }
      sendAll(stream, answer.substr((pieces - 1) * size));
      sendAll(stream, EndByte);
      return;
    }
    case AnswerMode::CloseBeforeAnswerEnd:
      sendAll(stream, answer);
      client.stream.reset();
      return;
    case AnswerMode::ResetDuringAnswer:
      sendAll(stream, answer.substr(0, answer.size() / 2));
      resetConnection(client);
      return;
    case AnswerMode::ResetAfterAnswer:
      sendAll(stream, std::string(answer) + std::string(EndByte));
      resetConnection(client);
      return;
    case AnswerMode::Flood: {
      std::string piece = patternAnswer(65536);
      // Ends on stop(), or when a send fails because the client has gone or no longer reads.
      while (!stopping_ && sendAll(stream, piece)) {
      }
      client.stream.reset();
      return;
    }
    // Nothing to send here: serveOne then waits for the client to close where the mode got this
    // far.
    case AnswerMode::NoAnswer:
    case AnswerMode::AnswerWithGreeting:
    case AnswerMode::CloseBeforeCommand:
    case AnswerMode::NeverRead:
      return;
  }
}

}  // namespace plomir::testserver
