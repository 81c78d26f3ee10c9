#include "exchange/server_exchange.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

#include "tools/testserver/test_server.h"

namespace plomir {
namespace {

using namespace std::string_literals;
using platform::AddressFamily;
using platform::ReceiveStatus;

struct Step {
  ReceiveStatus status;
  std::string bytes = "";
};

// A connection that gives what its script says, and remembers what it was asked.
class ScriptedStream final : public platform::Stream {
 public:
  explicit ScriptedStream(std::deque<Step> script) : script_(std::move(script)) {}

  ReceiveStatus receive(std::string& into, std::size_t maxBytes, int timeoutMs) override {
    waits.push_back(timeoutMs);
    largestAsk = std::max(largestAsk, maxBytes);
    if (script_.empty()) return ReceiveStatus::TimedOut;
    Step& step = script_.front();
    if (step.status != ReceiveStatus::Received) {
      ReceiveStatus status = step.status;
      script_.pop_front();
      return status;
    }
    into.append(step.bytes, 0, maxBytes);
    step.bytes.erase(0, maxBytes);
    if (step.bytes.empty()) script_.pop_front();
    return ReceiveStatus::Received;
  }

  std::ptrdiff_t send(std::string_view bytes) override {
    if (failSends) return -1;
    std::size_t taken = std::min(bytes.size(), sendLimit);
    sends.emplace_back(bytes.substr(0, taken));
    return static_cast<std::ptrdiff_t>(taken);
  }

  int lastSystemError() const override { return 104; }

  std::vector<int> waits;
  std::size_t largestAsk = 0;
  std::vector<std::string> sends;
  std::size_t sendLimit = SIZE_MAX;
  bool failSends = false;

 private:
  std::deque<Step> script_;
};

class ScriptedNetwork final : public platform::Network {
 public:
  std::unique_ptr<platform::Stream> connect(const std::string&, const std::string&,
                                            std::span<const AddressFamily> families,
                                            int& error) override {
    askedFamilies.assign(families.begin(), families.end());
    if (!next) error = 111;
    return std::move(next);
  }
  void sleepMs(int milliseconds) override { pauses.push_back(milliseconds); }

  // The stream the next connect gives; the exchange keeps `stream` pointing at it.
  ScriptedStream& willConnect(std::deque<Step> script) {
    auto made = std::make_unique<ScriptedStream>(std::move(script));
    stream = made.get();
    next = std::move(made);
    return *stream;
  }

  std::unique_ptr<platform::Stream> next;
  ScriptedStream* stream = nullptr;
  std::vector<AddressFamily> askedFamilies;
  std::vector<int> pauses;
};

constexpr ExchangeTimings Short{.greetingTimeoutMs = 300,
                                .answerPauseMs = 10,
                                .answerTimeoutMs = 400,
                                .messageCap = MessageCap};

TEST(ReceiveUntil, CollectsPiecesUpToTheEndByte) {
  struct Case {
    const char* name;
    std::deque<Step> script;
    std::string message;
    std::string pending;
    int error;
  };
  const auto R = ReceiveStatus::Received;
  for (const Case& c : std::vector<Case>{
           {"one piece", {{R, "Conectado\x03"}}, "Conectado", "", NoError},
           {"joined pieces", {{R, "Cone"}, {R, "cta"}, {R, "do\x03"}}, "Conectado", "", NoError},
           {"bytes after the end stay pending",
            {{R,
              "a\x03"
              "b\x03"
              "c"}},
            "a",
            "b\x03"
            "c",
            NoError},
           {"end byte alone", {{R, "\x03"}}, "", "", NoError},
           {"line ends and NUL kept", {{R, "a\r\n\0b\x03"s}}, "a\r\n\0b"s, "", NoError},
           {"time-out keeps the bytes pending",
            {{R, "Conectado"}, {ReceiveStatus::TimedOut}},
            "",
            "Conectado",
            TimedOut},
           {"close keeps the bytes pending",
            {{R, "abc"}, {ReceiveStatus::Closed}},
            "",
            "abc",
            ConnectionClosed},
           {"failed read", {{ReceiveStatus::Failed}}, "", "", 104},
           {"nothing at all", {}, "", "", TimedOut},
       }) {
    ScriptedNetwork network;
    network.willConnect(c.script);
    ServerExchange exchange(network, Short);
    exchange.connectTo("127.0.0.1", "1");
    EXPECT_EQ(exchange.receiveUntil(300, EndOfMessage), c.message) << c.name;
    EXPECT_EQ(exchange.pendingBytes(), c.pending) << c.name;
    EXPECT_EQ(exchange.lastError(), c.error) << c.name;
  }
}

TEST(ReceiveUntil, TakesPendingBytesFirstWithoutWaiting) {
  ScriptedNetwork network;
  ScriptedStream& stream = network.willConnect({{ReceiveStatus::Received,
                                                 "G\x03"
                                                 "A\x03"}});
  ServerExchange exchange(network, Short);
  exchange.connectTo("127.0.0.1", "1");
  EXPECT_EQ(exchange.receiveUntil(300, EndOfMessage), "G");
  EXPECT_EQ(exchange.receiveUntil(300, EndOfMessage), "A");
  EXPECT_EQ(stream.waits.size(), 1u);
}

TEST(ReceiveUntil, GivesEachWaitTheFullTimeOutAndTakesAtMostOnePieceLimit) {
  ScriptedNetwork network;
  std::string big(200000, 'x');
  ScriptedStream& stream = network.willConnect(
      {{ReceiveStatus::Received, "a"}, {ReceiveStatus::Received, big + "\x03"}});
  ServerExchange exchange(network, Short);
  exchange.connectTo("127.0.0.1", "1");
  EXPECT_EQ(exchange.receiveUntil(777, EndOfMessage), "a" + big);
  EXPECT_EQ(stream.largestAsk, PieceLimit);
  EXPECT_GE(stream.waits.size(), 5u);
  for (int wait : stream.waits) EXPECT_EQ(wait, 777);
}

TEST(ReceiveUntil, DropsAMessageThatPassesTheCapWithoutItsEndByte) {
  ExchangeTimings capped = Short;
  capped.messageCap = 10;
  const auto R = ReceiveStatus::Received;
  {
    ScriptedNetwork network;
    network.willConnect({{R, "0123456789"}, {R, "A"}, {R, "never read\x03"}});
    ServerExchange exchange(network, capped);
    exchange.connectTo("127.0.0.1", "1");
    EXPECT_EQ(exchange.receiveUntil(300, EndOfMessage), "");
    EXPECT_EQ(exchange.lastError(), MessageTooLong);
    EXPECT_EQ(exchange.pendingBytes(), "");
  }
  {
    ScriptedNetwork network;
    network.willConnect({{R, "0123456789"}, {R, "\x03"}});
    ServerExchange exchange(network, capped);
    exchange.connectTo("127.0.0.1", "1");
    EXPECT_EQ(exchange.receiveUntil(300, EndOfMessage), "0123456789");
  }
}

TEST(ConnectTo, ChoosesTheAddressFamilyFromTheHostText) {
  using Families = std::vector<AddressFamily>;
  const Families v4{AddressFamily::IPv4}, v6{AddressFamily::IPv6},
      name{AddressFamily::IPv4, AddressFamily::IPv6};
  for (auto [host, families] :
       {std::pair{"127.0.0.1", v4}, std::pair{"0.0.0.0", v4}, std::pair{"255.255.255.255", v4},
        std::pair{"010.1.1.1", v4}, std::pair{"::1", v6}, std::pair{"fe80::1%eth0", v6},
        std::pair{"::ffff:1.2.3.4", v6}, std::pair{"localhost", name}, std::pair{"256.1.1.1", name},
        std::pair{"1.2.3", name}, std::pair{"1.2.3.4.5", name}, std::pair{"1..2.3", name},
        std::pair{"cafe", name}, std::pair{" 127.0.0.1 ", name}}) {
    ScriptedNetwork network;
    ServerExchange exchange(network, Short);
    exchange.connectTo(host, "3434");
    EXPECT_EQ(network.askedFamilies, families) << host;
  }
}

TEST(OpenSession, AFailedConnectGivesAnEmptyGreetingAtOnce) {
  ScriptedNetwork network;
  ServerExchange exchange(network, Short);
  Greeting greeting = exchange.openSession("127.0.0.1", "1");
  EXPECT_EQ(greeting.text, "");
  EXPECT_FALSE(greeting.accepted);
  EXPECT_NE(exchange.lastError(), NoError);
}

TEST(SendAndAwait, SendsTheCommandWithItsTrailerThenPausesThenReads) {
  ScriptedNetwork network;
  ScriptedStream& stream = network.willConnect(
      {{ReceiveStatus::Received, "Conectado\x03"}, {ReceiveStatus::Received, "OK\x03"}});
  ServerExchange exchange(network, Short);
  ASSERT_TRUE(exchange.openSession("127.0.0.1", "1").accepted);
  EXPECT_EQ(exchange.sendAndAwait("ABC"), "OK");
  EXPECT_EQ(stream.sends, (std::vector<std::string>{"\x41\x42\x43\x0d\x0a\x2e\x0d\x0a"}));
  EXPECT_EQ(network.pauses, (std::vector<int>{Short.answerPauseMs}));
  EXPECT_EQ(stream.waits.back(), Short.answerTimeoutMs);
}

TEST(SendAll, HandsOverPiecesOfAtMostThePieceLimit) {
  ScriptedNetwork network;
  ScriptedStream& stream = network.willConnect({});
  stream.sendLimit = 50000;
  ServerExchange exchange(network, Short);
  exchange.connectTo("127.0.0.1", "1");
  std::string command(150000, 'c');
  exchange.sendAll(command);
  std::string sent;
  for (const std::string& piece : stream.sends) {
    EXPECT_LE(piece.size(), PieceLimit);
    sent += piece;
  }
  EXPECT_EQ(sent, command);
}

TEST(SendAndAwait, AFailedSendStillPausesAndReadsTheAnswer) {
  ScriptedNetwork network;
  ScriptedStream& stream = network.willConnect(
      {{ReceiveStatus::Received, "Conectado\x03"}, {ReceiveStatus::Received, "late\x03"}});
  stream.failSends = true;
  ServerExchange exchange(network, Short);
  exchange.openSession("127.0.0.1", "1");
  EXPECT_EQ(exchange.sendAndAwait("ABC"), "late");
  EXPECT_EQ(network.pauses.size(), 1u);
}

// The same exchange against a real server on loopback.
class AgainstTestServer : public ::testing::Test {
 protected:
  void serve(testserver::ServerScript script, AddressFamily family = AddressFamily::IPv4) {
    server = std::make_unique<testserver::TestServer>(std::move(script), family);
    thread = std::thread([this] { server->serve(1); });
  }
  void TearDown() override {
    if (server) server->stop();
    if (thread.joinable()) thread.join();
  }
  std::string port() const { return std::to_string(server->port()); }

  std::unique_ptr<testserver::TestServer> server;
  std::thread thread;
};

TEST_F(AgainstTestServer, AcceptsOnlyAGreetingWithTheMarkerBeforeItsEndByte) {
  for (auto [greetingText, accepted] :
       {std::pair{"Conectado", true}, std::pair{"Bem-vindo, Conectado ao servidor", true},
        std::pair{"conectado", false}, std::pair{"CONECTADO", false},
        std::pair{"Ola\x03"
                  "Conectado",
                  false}}) {
    testserver::ServerScript script;
    script.greeting = greetingText;
    script.answerMode = testserver::AnswerMode::Silent;
    serve(script);
    ServerExchange exchange(platform::systemNetwork(), Short);
    Greeting greeting = exchange.openSession("127.0.0.1", port());
    EXPECT_EQ(greeting.accepted, accepted) << greetingText;
    exchange.closeSession();
    TearDown();
  }
}

TEST_F(AgainstTestServer, NoGreetingOrAnUnendedOneGivesAnEmptyGreeting) {
  for (auto mode : {testserver::GreetingMode::Silent, testserver::GreetingMode::WithoutEnd,
                    testserver::GreetingMode::CloseBeforeEnd}) {
    testserver::ServerScript script;
    script.greetingMode = mode;
    serve(script);
    ServerExchange exchange(platform::systemNetwork(), Short);
    Greeting greeting = exchange.openSession("127.0.0.1", port());
    EXPECT_EQ(greeting.text, "");
    EXPECT_FALSE(greeting.accepted);
    exchange.closeSession();
    TearDown();
  }
}

TEST_F(AgainstTestServer, RefusedOrUnresolvableServersGiveAnEmptyGreeting) {
  std::string closedPort;
  {
    platform::Listener probe(AddressFamily::IPv4, 0);
    closedPort = std::to_string(probe.port());
  }
  for (auto [host, port] :
       {std::pair{"127.0.0.1", closedPort}, std::pair{"no-such-host.invalid", "3434"s},
        std::pair{"127.0.0.1", "no-such-service"s}}) {
    ServerExchange exchange(platform::systemNetwork(), Short);
    Greeting greeting = exchange.openSession(host, port);
    EXPECT_EQ(greeting.text, "") << host << ":" << port;
    EXPECT_FALSE(greeting.accepted);
    EXPECT_NE(exchange.lastError(), NoError);
  }
}

TEST_F(AgainstTestServer, RelaysACommandAndItsAnswer) {
  testserver::ServerScript script;
  script.answer = testserver::patternAnswer(300000);
  script.answerPieces = 3;
  script.pieceGapMs = 100;
  serve(script);
  ServerExchange exchange(platform::systemNetwork(), Short);
  ASSERT_TRUE(exchange.openSession("127.0.0.1", port()).accepted);
  EXPECT_EQ(exchange.sendAndAwait("ABC"), script.answer);
  exchange.closeSession();
  TearDown();
  EXPECT_EQ(server->commands(), (std::vector<std::string>{"ABC"}));
}

TEST_F(AgainstTestServer, ReadsAnAnswerThatCameDuringThePause) {
  testserver::ServerScript script;
  script.answer = "OK";
  script.answerMode = testserver::AnswerMode::WithGreeting;
  serve(script);
  ServerExchange exchange(platform::systemNetwork(), Short);
  ASSERT_TRUE(exchange.openSession("127.0.0.1", port()).accepted);
  EXPECT_EQ(exchange.sendAndAwait("ABC"), "OK");
}

TEST_F(AgainstTestServer, AnAnswerCutOffOrMissingIsEmpty) {
  for (auto mode : {testserver::AnswerMode::CloseBeforeEnd, testserver::AnswerMode::Silent,
                    testserver::AnswerMode::ResetMidway}) {
    testserver::ServerScript script;
    script.answerMode = mode;
    serve(script);
    ServerExchange exchange(platform::systemNetwork(), Short);
    ASSERT_TRUE(exchange.openSession("127.0.0.1", port()).accepted);
    EXPECT_EQ(exchange.sendAndAwait("ABC"), "");
    exchange.closeSession();
    TearDown();
  }
}

TEST_F(AgainstTestServer, ReachesAnIPv6Server) {
  try {
    serve({}, AddressFamily::IPv6);
  } catch (const std::exception&) {
    GTEST_SKIP() << "this machine has no IPv6 loopback";
  }
  ServerExchange exchange(platform::systemNetwork(), Short);
  ASSERT_TRUE(exchange.openSession("::1", port()).accepted);
  EXPECT_EQ(exchange.sendAndAwait("ABC"), "OK");
}

}  // namespace
}  // namespace plomir
