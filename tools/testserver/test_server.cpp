#include "tools/testserver/test_server.h"

#include <chrono>
#include <string_view>
#include <thread>

namespace plomir::testserver {
namespace {

constexpr char EndByte = '\x03';
constexpr std::string_view Trailer = "\r\n.\r\n";
constexpr int PollMs = 100;

void sendAll(platform::Stream& client, std::string_view bytes) {
  while (!bytes.empty()) {
    std::ptrdiff_t taken = client.send(bytes);
    if (taken <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(taken));
  }
}

void pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

std::string patternAnswer(std::size_t size) {
  std::string answer(size, '\0');
  for (std::size_t i = 0; i < size; ++i) answer[i] = static_cast<char>('a' + i % 26);
  return answer;
}

TestServer::TestServer(ServerScript script, platform::AddressFamily family, std::uint16_t port)
    : script_(std::move(script)), listener_(family, port) {}

void TestServer::serve(int connections) {
  for (int served = 0; !stopping_ && (connections == 0 || served < connections);) {
    std::unique_ptr<platform::Stream> client = listener_.accept(PollMs);
    if (!client) continue;
    ++served;
    serveOne(client);
  }
}

std::vector<std::string> TestServer::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void TestServer::waitForClose(platform::Stream& client) {
  std::string ignored;
  while (!stopping_) {
    ignored.clear();
    auto status = client.receive(ignored, 65536, PollMs);
    if (status == platform::ReceiveStatus::Closed || status == platform::ReceiveStatus::Failed)
      return;
  }
}

bool TestServer::greet(platform::Stream& client) {
  if (script_.onConnect) script_.onConnect();
  switch (script_.greetingMode) {
    case GreetingMode::Normal: {
      std::string burst = script_.greeting + EndByte;
      if (script_.answerMode == AnswerMode::WithGreeting) burst += script_.answer + EndByte;
      sendAll(client, burst);
      return true;
    }
    case GreetingMode::Silent:
      waitForClose(client);
      return false;
    case GreetingMode::WithoutEnd:
      sendAll(client, script_.greeting);
      waitForClose(client);
      return false;
    case GreetingMode::CloseBeforeEnd:
      sendAll(client, script_.greeting);
      return false;
  }
  return false;
}

bool TestServer::readCommand(platform::Stream& client) {
  std::string received;
  std::size_t end;
  while ((end = received.find(Trailer)) == std::string::npos) {
    if (stopping_) return false;
    auto status = client.receive(received, 65536, PollMs);
    if (status == platform::ReceiveStatus::Closed || status == platform::ReceiveStatus::Failed)
      return false;
  }
  received.resize(end);
  if (script_.onCommand) script_.onCommand(received);
  std::lock_guard lock(mutex_);
  commands_.push_back(std::move(received));
  return true;
}

void TestServer::serveOne(std::unique_ptr<platform::Stream>& client) {
  if (!greet(*client) || script_.answerMode == AnswerMode::CloseBeforeCommand ||
      !readCommand(*client))
    return;
  const std::string& answer = script_.answer;
  switch (script_.answerMode) {
    case AnswerMode::Normal: {
      std::size_t pieces = std::max(script_.answerPieces, 1);
      std::size_t size = answer.size() / pieces;
      for (std::size_t i = 0; i + 1 < pieces; ++i) {
        sendAll(*client, std::string_view(answer).substr(i * size, size));
        pause(script_.pieceGapMs);
      }
      sendAll(*client, std::string_view(answer).substr((pieces - 1) * size));
      sendAll(*client, std::string_view(&EndByte, 1));
      break;
    }
    case AnswerMode::CloseBeforeEnd:
      sendAll(*client, answer);
      return;
    case AnswerMode::ResetMidway:
      sendAll(*client, std::string_view(answer).substr(0, answer.size() / 2));
      platform::resetConnection(std::move(client));
      return;
    case AnswerMode::Flood: {
      std::string piece = patternAnswer(65536);
      while (!stopping_ && client->send(piece) > 0) {
      }
      return;
    }
    case AnswerMode::Silent:
    case AnswerMode::WithGreeting:
    case AnswerMode::CloseBeforeCommand:
      break;
  }
  waitForClose(*client);
}

}  // namespace plomir::testserver
