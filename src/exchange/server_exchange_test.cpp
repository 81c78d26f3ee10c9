/*
 * Tests ServerExchange twice over: against a scripted stream on a fake clock, where waits of a
 * minute cost no real time and moments can be compared exactly, and against a test server on
 * loopback with short waits. In the scripted part a TimedNetwork hands out a TimedStream, which
 * plays a queue of events and moves the clock itself whenever the exchange waits. The Exchange
 * fixture opens the session and sets the clock to 1000, so times in its answer cases count from
 * the command. In the loopback part a thread runs the server and has to be joined before the next
 * one starts.
 */
#include "src/exchange/server_exchange.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

#include "tests/support/fake_clock.h"
#include "tests/support/joined.h"
#include "tests/support/key_info.h"
#include "tests/support/scripted_tls.h"
#include "tools/testserver/test_server.h"

namespace plomir {
namespace {

using testing::ScriptedTls;

using namespace std::string_literals;
using platform::AddressFamily;
using platform::ReceiveStatus;

using testing::joined;

// What the server does at a moment of the fake clock.
struct Event {
  // Absolute on the clock. Events must stand in order of time, since receive() looks at the front
  // one alone.
  std::int64_t atMs;
  ReceiveStatus status;  // Received: `bytes` arrive; Closed or Reset: the connection ends
  std::string bytes = "";
};

// A connection whose bytes arrive at set moments of a fake clock; a wait moves the clock
// instead of passing real time. Like Windows, it can drop bytes not yet read when a reset
// arrives.
class TimedStream final : public platform::Stream {
 public:
  TimedStream(testing::FakeClock& clock, std::deque<Event> events, bool dropUnreadOnReset)
      : clock_(clock), events_(std::move(events)), dropUnreadOnReset_(dropUnreadOnReset) {}

  // Gives the front event if it falls due within the time-out, else lets the whole time-out pass.
  // At 1000 with a time-out of 5000, an event at 5100 is delivered and the clock moves to 5100;
  // one at 6100 gives TimedOut at 6000.
  platform::Received receive(std::span<char> into, int timeoutMs) override {
    waits.push_back(timeoutMs);
    if (dropUnreadOnReset_) dropUnreadBeforeAReset();
    if (events_.empty() || events_.front().atMs > clock_.nowMs + timeoutMs) {
      clock_.nowMs += timeoutMs;
      return {ReceiveStatus::TimedOut};
    }
    Event& next = events_.front();
    // An event already past is delivered now; without the max the clock would run backwards.
    clock_.nowMs = std::max(clock_.nowMs, next.atMs);
    // An ending is not taken off the queue, so later receives meet it again, as on a connection
    // that stays closed.
    if (next.status != ReceiveStatus::Received) return {next.status};
    std::size_t count = std::min(into.size(), next.bytes.size());
    next.bytes.copy(into.data(), count);
    // What did not fit stays at the front with its old moment, so the next receive gets it without
    // delay.
    next.bytes.erase(0, count);
    if (next.bytes.empty()) events_.pop_front();
    return {ReceiveStatus::Received, count};
  }

  // Takes at most sendLimit bytes a call, and only while the peer has room: `room` bytes in
  // all, then another roomPerWait each time the sender waits for it, which costs waitCostMs.
  std::ptrdiff_t sendSome(std::string_view bytes) override {
    if (gaveUp) return platform::SendGaveUp;
    if (failSends || (resetAtMs >= 0 && clock_.nowMs >= resetAtMs)) return -1;
    // Zero bytes taken means the peer has no room, which is not a failure; the sender is expected
    // to wait and try again.
    std::size_t taken = std::min({bytes.size(), sendLimit, room});
    room -= taken;
    // Attempts that took nothing are not recorded, so the joined sends are exactly the bytes the
    // peer got.
    if (taken > 0) sends.emplace_back(bytes.substr(0, taken));
    return static_cast<std::ptrdiff_t>(taken);
  }

  // Room comes waitCostMs after the sender began waiting for it, however it slices the wait;
  // a reset is never signalled here, as on Windows: only the next send sees it.
  void waitWritable(int timeoutMs) override {
    writableWaits.push_back(timeoutMs);
    // The moment is set by the first wait and kept over the following ones. With a cost of 49000
    // and waits of 1000, 48 waits pass in full and the 49th brings the room; setting it anew each
    // time would never let the room come.
    if (roomPerWait > 0 && roomAtMs < 0) roomAtMs = clock_.nowMs + waitCostMs;
    if (roomPerWait == 0 || roomAtMs > clock_.nowMs + timeoutMs) {
      clock_.nowMs += timeoutMs;
      return;
    }
    clock_.nowMs = roomAtMs;
    room += roomPerWait;
    // Cleared so that the next wait for room pays the cost again.
    roomAtMs = -1;
  }

  int lastSystemError() const override { return 10054; }

  std::vector<int> waits;
  std::vector<std::string> sends;
  std::size_t sendLimit = SIZE_MAX;
  std::size_t room = SIZE_MAX;
  std::size_t roomPerWait = 0;
  int waitCostMs = 0;
  std::int64_t roomAtMs = -1;
  std::vector<int> writableWaits;
  bool failSends = false;
  bool gaveUp = false;          // as a TLS stream whose own send bound ran out
  std::int64_t resetAtMs = -1;  // sends fail from then on

 private:
  void dropUnreadBeforeAReset() {
    // Looks for a reset that is already due and erases what stands before it, leaving the reset as
    // the next event. Bytes read before the reset's moment are not affected.
    auto reset = std::find_if(events_.begin(), events_.end(), [&](const Event& e) {
      return e.status == ReceiveStatus::Reset && e.atMs <= clock_.nowMs;
    });
    if (reset != events_.end()) events_.erase(events_.begin(), reset);
  }

  testing::FakeClock& clock_;
  std::deque<Event> events_;
  bool dropUnreadOnReset_;
};

class TimedNetwork final : public platform::Network {
 public:
  explicit TimedNetwork(testing::FakeClock& clock) : clock_(clock) {}

  platform::Connection connect(const std::string&, const std::string&,
                               std::span<const AddressFamily> families,
                               const platform::ConnectRequest& request) override {
    askedFamilies.assign(families.begin(), families.end());
    askedTimeoutMs = request.timeoutMs;
    platform::Connection connection;
    // Without a prepared stream the connect is refused, which is how tests get a failed connect.
    connection.report.result =
        next ? platform::ConnectResult::Connected : platform::ConnectResult::Refused;
    // Leaves `next` null, so a further connect is refused unless willConnect() is called again.
    connection.stream = std::move(next);
    return connection;
  }

  // The stream the next connect gives; `stream` keeps pointing at it.
  TimedStream& willConnect(std::deque<Event> events, bool dropUnreadOnReset = false) {
    auto made = std::make_unique<TimedStream>(clock_, std::move(events), dropUnreadOnReset);
    // Does not own the stream: the pointer holds as long as the exchange keeps its connection, and
    // dangles once that is reset.
    stream = made.get();
    next = std::move(made);
    return *stream;
  }

  std::unique_ptr<platform::Stream> next;
  TimedStream* stream = nullptr;
  std::vector<AddressFamily> askedFamilies;
  int askedTimeoutMs = 0;

 private:
  testing::FakeClock& clock_;
};

constexpr auto R = ReceiveStatus::Received;
constexpr auto Closed = ReceiveStatus::Closed;
constexpr auto Reset = ReceiveStatus::Reset;

class Exchange : public ::testing::Test {
 protected:
  // Greets at once; the answer's events are times from the moment the command was sent.
  ServerExchange& connected(std::deque<Event> answer, bool early = false,
                            ExchangeLimits limits = {}, bool dropUnreadOnReset = false) {
    // Moves the answer's events past the greeting: one given as 300 falls due at 1300 on the
    // clock, 300 ms after the command.
    for (Event& event : answer) event.atMs += 1000;
    answer.push_front({0, R, "Conectado\x03"});
    clock.nowMs = 0;
    network.willConnect(std::move(answer), dropUnreadOnReset);
    exchange = std::make_unique<ServerExchange>(network, clock,
                                                ExchangeTimings{.earlyAnswer = early}, limits);
    EXPECT_TRUE(exchange->openSession("127.0.0.1", "1").accepted);
    // Set after the greeting was read at 0. Tests subtract this 1000 again to get times from the
    // command.
    clock.nowMs = 1000;  // the command goes out one second after the greeting
    return *exchange;
  }

  testing::FakeClock clock;
  // Declared after the clock it refers to and before the exchange that refers to both, so that
  // they are destroyed in the reverse order.
  TimedNetwork network{clock};
  std::unique_ptr<ServerExchange> exchange;
};

TEST_F(Exchange, SendsTheCommandWithItsTrailerAsTheseBytes) {
  Answer answer = connected({{0, R, "OK\x03"}}).sendAndAwait("ABC");
  EXPECT_EQ(network.stream->sends, (std::vector<std::string>{"\x41\x42\x43\x0d\x0a\x2e\x0d\x0a"}));
  EXPECT_EQ(answer.send.end, platform::SendEnd::Sent);
  // Three bytes of command and five of trailer.
  EXPECT_EQ(answer.send.bytesSent, 8u);
  EXPECT_EQ(answer.commandBytes, 8u);
}

TEST_F(Exchange, WaitsFiftySecondsAfterThePauseOrTheLastBytes) {
  struct Case {
    const char* name;
    std::deque<Event> events;
    std::string answer;
    ReadEnd end;
    std::int64_t returnsAtMs;  // from the command
  };
  // Silence ends the read at 6000 + 50000 = 56000, and bytes before the pause's end do not move
  // that: 'O' at 1000 still lets the rest come at 53000. 'O' at 7000 moves it to 57000, so bytes
  // at 56000 are in time and those at 58000 are not. A read that stops within the pause still
  // returns at 6000.
  for (const Case& c : std::vector<Case>{
           {"at once", {{0, R, "OK\x03"}}, "OK", ReadEnd::Complete, 6000},
           {"first bytes at 1 s, the rest at 53 s",
            {{1000, R, "O"}, {53000, R, "K\x03"}},
            "OK",
            ReadEnd::Complete,
            53000},
           {"the end byte at 55.9 s", {{55900, R, "OK\x03"}}, "OK", ReadEnd::Complete, 55900},
           {"nothing until 57 s", {{57000, R, "OK\x03"}}, "", ReadEnd::TimedOut, 56000},
           {"a gap of 49 s after the pause",
            {{7000, R, "O"}, {56000, R, "K\x03"}},
            "OK",
            ReadEnd::Complete,
            56000},
           {"a gap of 51 s after the pause",
            {{7000, R, "O"}, {58000, R, "K\x03"}},
            "",
            ReadEnd::TimedOut,
            57000},
           {"closed without the end byte",
            {{2000, R, "OK"}, {3000, Closed}},
            "",
            ReadEnd::Closed,
            6000},
           {"closed after the end byte",
            {{2000, R, "OK\x03"}, {3000, Closed}},
            "OK",
            ReadEnd::Complete,
            6000},
           {"reset mid-answer", {{2000, R, "O"}, {3000, Reset}}, "", ReadEnd::Reset, 6000},
       }) {
    // Builds a new stream and exchange and sets the clock back, so no case sees what the one
    // before left behind.
    Answer answer = connected(c.events).sendAndAwait("C");
    EXPECT_EQ(joined(answer.text), c.answer) << c.name;
    EXPECT_EQ(answer.read.end, c.end) << c.name;
    EXPECT_EQ(clock.nowMs - 1000, c.returnsAtMs) << c.name;
  }
}

TEST_F(Exchange, EarlyModeGoesOnAsSoonAsReadingStopsWithTheSameOutcome) {
  struct Case {
    const char* name;
    std::deque<Event> events;
    ExchangeLimits limits;
    std::string answer;
    std::int64_t defaultReturnsAtMs;
    std::int64_t earlyReturnsAtMs;
  };
  // The two return times differ only where reading stops within the pause. The pieces with gaps
  // end at 40000, past it, so both modes return then. In the cap case eleven of the twelve bytes
  // fit into room(), which is already one over the cap of 10.
  for (const Case& c : std::vector<Case>{
           {"a small answer", {{300, R, "OK\x03"}}, {}, "OK", 6000, 300},
           {"pieces with gaps",
            {{1000, R, "a"}, {9000, R, "b"}, {40000, R, "c\x03"}},
            {},
            "abc",
            40000,
            40000},
           {"closed without the end byte", {{100, R, "OK"}, {200, Closed}}, {}, "", 6000, 200},
           {"the cap passed", {{100, R, "0123456789AB"}}, {.messageCap = 10}, "", 6000, 100},
           {"closed before the command", {{0, Closed}}, {}, "", 6000, 0},
       }) {
    for (bool early : {false, true}) {
      Answer answer = connected(c.events, early, c.limits).sendAndAwait("C");
      EXPECT_EQ(joined(answer.text), c.answer) << c.name << early;
      EXPECT_EQ(clock.nowMs - 1000, early ? c.earlyReturnsAtMs : c.defaultReturnsAtMs)
          << c.name << " early " << early;
    }
  }
}

TEST_F(Exchange, AnAnswerReadDuringThePauseSurvivesAResetThatDropsUnreadBytes) {
  // Windows drops received but unread bytes when a reset arrives; the answer came at 1 s and
  // the reset at 2 s, both within the pause.
  Answer answer =
      connected({{1000, R, "OK\x03"}, {2000, Reset}}, false, {}, true).sendAndAwait("C");
  // The receive waits from the command on and takes the bytes at 1000, before the reset is due. A
  // first receive at the pause's end, at 6000, would find the reset alone.
  EXPECT_EQ(joined(answer.text), "OK");
  EXPECT_EQ(answer.read.end, ReadEnd::Complete);
  EXPECT_EQ(clock.nowMs - 1000, 6000);
}

TEST_F(Exchange, AnAnswerThatCameWithTheGreetingIsStillPrecededByTheCommand) {
  for (bool early : {false, true}) {
    clock.nowMs = 0;
    // Both messages arrive in one receive. The reader stops at the first end byte, so the second
    // message becomes pending bytes and the close behind it is never reached.
    network.willConnect({{0, R,
                          "Conectado\x03"
                          "OK\x03"},
                         {0, Closed}});
    ServerExchange exchange(network, clock, ExchangeTimings{.earlyAnswer = early});
    ASSERT_TRUE(exchange.openSession("h", "1").accepted);
    EXPECT_EQ(exchange.pendingBytes(), "OK\x03");
    Answer answer = exchange.sendAndAwait("C");
    EXPECT_EQ(network.stream->sends, (std::vector<std::string>{"C\r\n.\r\n"}));
    EXPECT_EQ(joined(answer.text), "OK");
    // "OK" and its end byte, counted from the pending bytes and not from a receive.
    EXPECT_EQ(answer.read.bytesDuringPause, 3u);
    EXPECT_EQ(answer.read.endByteAtMs, 0);
    // The answer is complete at once, but the default mode still sits out the pause counted from
    // the command.
    EXPECT_EQ(clock.nowMs, early ? 0 : 6000);
  }
}

TEST_F(Exchange, ReportsWhenTheBytesCameAndWhereReadingStopped) {
  Answer answer = connected({{1000, R, "ab"},
                             {7000, R, "cde"},
                             {9000, R,
                              "f\x03"
                              "gh"}})
                      .sendAndAwait("C");
  EXPECT_EQ(joined(answer.text), "abcdef");
  EXPECT_EQ(answer.read.bytesDuringPause, 2u);
  // Counts bytes as received: three at 7000 and four at 9000, the end byte and the two that follow
  // it included.
  EXPECT_EQ(answer.read.bytesAfterPause, 7u);
  EXPECT_EQ(answer.read.endByteAtMs, 9000);
  EXPECT_EQ(exchange->pendingBytes(), "gh");
}

// TLS waits for room itself and gives up after the same bound: traced as timed out, as over TCP.
TEST_F(Exchange, ASendThatALayerBelowGaveUpOnIsTimedOut) {
  connected({{2000, R, "late\x03"}});
  // Set after the greeting, on the stream the session already uses, so the send alone is affected.
  network.stream->gaveUp = true;
  Answer answer = exchange->sendAndAwait("ABC");
  EXPECT_EQ(answer.send.end, platform::SendEnd::TimedOut);
  EXPECT_EQ(joined(answer.text), "late");
}

TEST_F(Exchange, AFailedSendStillReadsTheAnswer) {
  connected({{2000, R, "late\x03"}});
  network.stream->failSends = true;
  // The answer's time counts from the end of the send. The failure costs no time on this clock, so
  // "late" comes 2000 ms into the pause.
  Answer answer = exchange->sendAndAwait("ABC");
  EXPECT_EQ(answer.send.end, platform::SendEnd::Failed);
  EXPECT_EQ(answer.send.systemCode, 10054);
  EXPECT_EQ(joined(answer.text), "late");
}

// A peer that stops reading leaves the system's buffers full: each send takes nothing. Any byte
// taken is progress and restarts the 50 s; after 50 s without one the send gives up, and the
// answer is read as after any failed send, counted from that moment.
TEST_F(Exchange, ASendWithoutProgressGivesUpAfterFiftySeconds) {
  struct Case {
    const char* name;
    std::size_t room;         // what the peer takes before it stops reading
    std::size_t roomPerWait;  // what it takes each time the sender waits
    int waitCostMs;           // how long each such wait lasts
    std::int64_t resetAtMs;   // when the peer resets the connection; -1 never
    platform::SendEnd end;
    std::size_t bytesSent;
    std::int64_t endsAtMs;  // from the start of the send
  };
  using platform::SendEnd;
  std::string command(1000, 'c');
  // A send ends 50000 after its last progress. A byte every 49000 is always in time, so 1005 bytes
  // take 1005 waits. Slow but steady takes 100 bytes at once and the other 905 in ten waits: 10 *
  // 40000 = 400000. The reset at 2500 falls within the third wait of a second and is seen by the
  // send at 3000.
  for (const Case& c : {
           Case{"never takes a byte", 0, 0, 0, -1, SendEnd::TimedOut, 0, 50000},
           Case{"stops after a part", 300, 0, 0, -1, SendEnd::TimedOut, 300, 50000},
           Case{"a byte every 49 s", 0, 1, 49000, -1, SendEnd::Sent, 1005, 1005 * 49000},
           Case{"a byte after 51 s", 0, 1, 51000, -1, SendEnd::TimedOut, 0, 50000},
           Case{"slow but steady", 100, 100, 40000, -1, SendEnd::Sent, 1005, 400000},
           // Seen by the next send, within a second, not after the 50 s.
           Case{"reset while stalled", 300, 0, 0, 2500, SendEnd::Failed, 300, 3000},
       }) {
    // No events after the greeting, so the answer's read runs into its full time-out.
    connected({});
    TimedStream& stream = *network.stream;
    stream.room = c.room;
    stream.roomPerWait = c.roomPerWait;
    stream.waitCostMs = c.waitCostMs;
    std::int64_t start = clock.nowMs;
    // Case times count from the send, the stream's from the clock's zero; -1 has to stay -1, as it
    // stands for no reset.
    stream.resetAtMs = c.resetAtMs < 0 ? -1 : start + c.resetAtMs;
    Answer answer = exchange->sendAndAwait(command);
    EXPECT_EQ(answer.send.end, c.end) << c.name;
    EXPECT_EQ(answer.send.bytesSent, c.bytesSent) << c.name;
    EXPECT_EQ(answer.commandBytes, 1005u) << c.name;
    // Long waits are made in slices of at most a second. As waitWritable() never signals a reset,
    // the slices bound how late it is noticed.
    EXPECT_LE(*std::max_element(stream.writableWaits.begin(), stream.writableWaits.end()), 1000)
        << c.name;
    // The answer's wait starts where the send ended: pause, then 50 s of silence.
    EXPECT_EQ(clock.nowMs - start, c.endsAtMs + 6000 + 50000) << c.name;
  }
}

TEST_F(Exchange, AnAnswerThatCameWithTheGreetingSurvivesAStalledSend) {
  TimedStream& stream = network.willConnect({{0, R, "Conectado\x03OK\x03"}});
  exchange = std::make_unique<ServerExchange>(network, clock, ExchangeTimings{});
  ASSERT_TRUE(exchange->openSession("127.0.0.1", "1").accepted);
  // Closed off after the greeting, so that the send never gets a byte out.
  stream.room = 0;
  Answer answer = exchange->sendAndAwait(std::string(1000, 'c'));
  EXPECT_EQ(answer.send.end, platform::SendEnd::TimedOut);
  EXPECT_EQ(joined(answer.text), "OK");
  // The send gives up at 50000. The pending answer completes the read at that same moment, and the
  // pause then runs its 6000 from there.
  EXPECT_EQ(clock.nowMs, 50000 + 6000);
}

TEST_F(Exchange, HandsTheCommandOverInPiecesOfAtMostThePieceLimit) {
  connected({{0, R, "OK\x03"}});
  // Less than the piece limit, so a call takes part of what it is offered and the rest must be
  // offered again, with no byte lost or sent twice.
  network.stream->sendLimit = 50000;
  std::string command(150000, 'c');
  exchange->sendAndAwait(command);
  std::string sent;
  for (const std::string& piece : network.stream->sends) {
    EXPECT_LE(piece.size(), PieceLimit);
    sent += piece;
  }
  EXPECT_EQ(sent, command + "\r\n.\r\n");
}

TEST_F(Exchange, EachGreetingWaitLastsFiveSecondsFromTheLastBytes) {
  struct Case {
    std::deque<Event> events;
    bool accepted;
    std::int64_t returnsAtMs;
  };
  // Bytes restart the 5000: "Cone" at 4000 moves the end to 9000, and "ctado" at 8900 moves it to
  // 13900, so the end byte at 13000 is in time. In the last case the marker stands after the first
  // end byte and so is not part of the greeting.
  for (const Case& c : std::vector<Case>{
           {{{4000, R, "Cone"}, {8900, R, "ctado"}, {13000, R, "\x03"}}, true, 13000},
           {{{5100, R, "Conectado\x03"}}, false, 5000},
           {{{100, R, "Conect"}, {200, Closed}}, false, 200},
           {{{100, R,
              "Ola\x03"
              "Conectado\x03"}},
            false,
            100},
       }) {
    clock.nowMs = 0;
    network.willConnect(c.events);
    ServerExchange exchange(network, clock, ExchangeTimings{});
    Greeting greeting = exchange.openSession("h", "1");
    EXPECT_EQ(greeting.accepted, c.accepted) << c.returnsAtMs;
    EXPECT_EQ(clock.nowMs, c.returnsAtMs);
  }
}

TEST_F(Exchange, AFailedConnectGivesAnEmptyGreetingAtOnceAndNoAnswer) {
  ServerExchange exchange(network, clock, ExchangeTimings{.earlyAnswer = true});
  // No stream was prepared, so the connect is refused and the clock does not move.
  Greeting greeting = exchange.openSession("127.0.0.1", "1");
  EXPECT_TRUE(greeting.text.empty());
  EXPECT_FALSE(greeting.accepted);
  EXPECT_EQ(greeting.connect.result, platform::ConnectResult::Refused);
  EXPECT_EQ(greeting.read.end, ReadEnd::NotConnected);
  EXPECT_EQ(clock.nowMs, 0);
  // With no connection the send is skipped and the read stops at once; early mode leaves out the
  // pause as well.
  EXPECT_TRUE(exchange.sendAndAwait("C").text.empty());
}

// The server proved to be someone else, or could not be verified: the greeting is never
// read and nothing is sent; a verified server converses as over plain TCP.
TEST_F(Exchange, OnlyAVerifiedTlsServerIsGreetedAndSentTheCommand) {
  const KeyPin serverKey{1, 2, 3};
  struct Case {
    const char* name;
    TlsMode mode;
    platform::TlsFailure failure;
    std::vector<std::string> dnsNames;
    bool keyPinned;
    TlsResult result;
  };
  // Roots mode needs a chain that verifies and a name that matches; Pin mode goes by the key, so a
  // foreign name passes with the right key and the right name fails with another. A failed
  // handshake decides the result even with the right key.
  for (const Case& c : {
           Case{"names match",
                TlsMode::Roots,
                platform::TlsFailure::None,
                {"relay.example"},
                false,
                TlsResult::Verified},
           Case{"names differ",
                TlsMode::Roots,
                platform::TlsFailure::None,
                {"other.example"},
                false,
                TlsResult::NameMismatch},
           Case{"untrusted",
                TlsMode::Roots,
                platform::TlsFailure::Untrusted,
                {"relay.example"},
                false,
                TlsResult::Untrusted},
           Case{"pinned, any name",
                TlsMode::Pin,
                platform::TlsFailure::None,
                {"other.example"},
                true,
                TlsResult::Verified},
           Case{"another key",
                TlsMode::Pin,
                platform::TlsFailure::None,
                {"relay.example"},
                false,
                TlsResult::PinMismatch},
           Case{"handshake timed out",
                TlsMode::Pin,
                platform::TlsFailure::TimedOut,
                {},
                true,
                TlsResult::TimedOut},
       }) {
    clock.nowMs = 0;
    network.willConnect({{0, R, "Conectado\x03"}, {1000, R, "OK\x03"}});
    ScriptedTls tls;
    tls.failure = c.failure;
    tls.dnsNames = c.dnsNames;
    tls.keyPin = c.keyPinned ? serverKey : KeyPin{9};
    // The server's key is the second of two pins, so the whole list has to be searched; KeyPin{9}
    // is in neither place.
    TlsSettings settings{c.mode, {KeyPin{7}, serverKey}};
    ServerExchange exchange(network, clock, ExchangeTimings{.earlyAnswer = true}, {},
                            ExchangeTls{settings, &tls});
    Greeting greeting = exchange.openSession("relay.example", "1");
    ASSERT_TRUE(greeting.tls.has_value()) << c.name;
    EXPECT_EQ(greeting.tls->result, c.result) << c.name;
    // The name is asked for in Pin mode too, where it plays no part in the verdict.
    EXPECT_EQ(tls.asked.serverName, "relay.example") << c.name;
    EXPECT_EQ(tls.asked.verifyChain, c.mode == TlsMode::Roots) << c.name;
    bool verified = c.result == TlsResult::Verified;
    EXPECT_EQ(greeting.accepted, verified) << c.name;
    // A refused server's connection is closed: nothing can reach it.
    Answer answer = exchange.sendAndAwait("C");
    // "C" and the five trailer bytes make six. A refused server gets none, because its connection
    // was dropped before the greeting.
    EXPECT_EQ(answer.send.bytesSent, verified ? 6u : 0u) << c.name;
    EXPECT_EQ(joined(answer.text), verified ? "OK" : "") << c.name;
  }
}

TEST_F(Exchange, AnAddressIsNeverSentAsTheServerName) {
  network.willConnect({{0, R, "Conectado\x03"}});
  ScriptedTls tls;
  ServerExchange exchange(network, clock, ExchangeTimings{}, {},
                          ExchangeTls{TlsSettings{TlsMode::Roots, {}}, &tls});
  exchange.openSession("127.0.0.1", "1");
  // The host is a numeric address, so the request goes out with an empty server name.
  EXPECT_EQ(tls.asked.serverName, "");
  // The wait for handshake bytes takes the greeting's time-out, not a setting of its own.
  EXPECT_EQ(tls.asked.noProgressMs, GreetingTimeoutMs);
}

TEST(AddressFamilies, FollowFromTheHostText) {
  using Families = std::vector<AddressFamily>;
  const Families v4{AddressFamily::IPv4}, v6{AddressFamily::IPv6},
      name{AddressFamily::IPv4, AddressFamily::IPv6};
  testing::FakeClock clock;
  for (auto [host, families] :
       {std::pair{"127.0.0.1", v4}, std::pair{"0.0.0.0", v4}, std::pair{"255.255.255.255", v4},
        std::pair{"010.1.1.1", v4}, std::pair{"::1", v6}, std::pair{"fe80::1%eth0", v6},
        std::pair{"::ffff:1.2.3.4", v6}, std::pair{"localhost", name}, std::pair{"256.1.1.1", name},
        std::pair{"1.2.3", name}, std::pair{"1.2.3.4.5", name}, std::pair{"1..2.3", name},
        std::pair{"cafe", name}, std::pair{" 127.0.0.1 ", name}}) {
    TimedNetwork network(clock);
    ServerExchange exchange(network, clock, ExchangeTimings{});
    // The connect is refused, as no stream was prepared, but the network has noted the families by
    // then.
    exchange.openSession(host, "3434");
    EXPECT_EQ(network.askedFamilies, families) << host;
  }
}

// The same exchange against a real server on loopback, with short waits.
constexpr ExchangeTimings Short{
    .greetingTimeoutMs = 300, .answerPauseMs = 10, .answerTimeoutMs = 400};

class AgainstTestServer : public ::testing::Test {
 protected:
  void serve(testserver::ServerScript script, AddressFamily family = AddressFamily::IPv4) {
    // Built on the test's own thread, so port() can be asked as soon as serve() returns and an
    // exception reaches the test, not the server's thread.
    server = std::make_unique<testserver::TestServer>(std::move(script), family);
    // The thread must have been joined before: assigning to a std::thread that is still joinable
    // ends the program.
    thread = std::thread([this] { server->serve(1); });
  }
  void TearDown() override {
    if (server) server->stop();
    // Tests also call TearDown() by hand and gtest calls it once more at the end; the check keeps
    // a joined thread from being joined again.
    if (thread.joinable()) thread.join();
  }
  std::string port() const { return std::to_string(server->port()); }
  ServerExchange exchange() {
    return ServerExchange(platform::systemNetwork(), platform::systemClock(), Short);
  }

  std::unique_ptr<testserver::TestServer> server;
  std::thread thread;
};

TEST_F(AgainstTestServer, AcceptsOnlyAGreetingWithTheMarkerBeforeItsEndByte) {
  // The marker may stand anywhere before the end byte but must match in case. After "Ola" and its
  // end byte it comes too late.
  for (auto [greetingText, accepted] :
       {std::pair{"Conectado", true}, std::pair{"Bem-vindo, Conectado ao servidor", true},
        std::pair{"conectado", false}, std::pair{"CONECTADO", false},
        std::pair{"Ola\x03"
                  "Conectado",
                  false}}) {
    testserver::ServerScript script;
    script.greeting = greetingText;
    script.answerMode = testserver::AnswerMode::NoAnswer;
    serve(script);
    ServerExchange session = exchange();
    Greeting greeting = session.openSession("127.0.0.1", port());
    EXPECT_EQ(greeting.accepted, accepted) << greetingText;
    EXPECT_EQ(greeting.connect.result, platform::ConnectResult::Connected);
    EXPECT_EQ(greeting.connect.address, "127.0.0.1:" + port());
    session.closeSession();
    // Joins the thread so that the next round may start a new one.
    TearDown();
  }
}

TEST_F(AgainstTestServer, NoGreetingOrAnUnendedOneGivesAnEmptyGreeting) {
  for (auto mode :
       {testserver::GreetingMode::SilentGreeting, testserver::GreetingMode::GreetingWithoutEnd,
        testserver::GreetingMode::CloseBeforeGreetingEnd}) {
    testserver::ServerScript script;
    script.greetingMode = mode;
    serve(script);
    ServerExchange session = exchange();
    Greeting greeting = session.openSession("127.0.0.1", port());
    // Bytes that came without an end byte are dropped by takeMessage(), so an unended greeting
    // looks as empty as a silent one.
    EXPECT_TRUE(greeting.text.empty());
    EXPECT_FALSE(greeting.accepted);
    session.closeSession();
    TearDown();
  }
}

// plomir-testserver serves its clients at once: a run that holds its connection (the server
// never answers it) keeps no other client from its greeting.
TEST(TestServerAtOnce, GreetsASecondClientWhileTheFirstHoldsItsConnection) {
  testserver::ServerScript script;
  script.answerMode = testserver::AnswerMode::NoAnswer;
  testserver::TestServer server(script);
  std::thread serving([&] { server.serve(2, testserver::TestServer::Clients::AtOnce); });
  std::string port = std::to_string(server.port());
  ServerExchange first(platform::systemNetwork(), platform::systemClock(), Short);
  ASSERT_TRUE(first.openSession("127.0.0.1", port).accepted);
  // Returns after the pause of 10 ms and 400 ms of silence, but does not close: the first client
  // still holds its connection while the second one greets.
  EXPECT_TRUE(first.sendAndAwait("HOLD").text.empty());
  ServerExchange second(platform::systemNetwork(), platform::systemClock(), Short);
  EXPECT_TRUE(second.openSession("127.0.0.1", port).accepted);
  second.closeSession();
  first.closeSession();
  server.stop();
  serving.join();
}

TEST_F(AgainstTestServer, ReportsWhyAConnectFailed) {
  // No server is started in this test, so TearDown() finds neither a server nor a thread.
  std::string closedPort = testserver::closedPort();
  using platform::ConnectResult;
  for (auto [host, port, result] :
       {std::tuple{"127.0.0.1", closedPort, ConnectResult::Refused},
        std::tuple{"no-such-host.invalid", "3434"s, ConnectResult::LookupFailed},
        std::tuple{"127.0.0.1", "no-such-service"s, ConnectResult::LookupFailed}}) {
    Greeting greeting = exchange().openSession(host, port);
    EXPECT_TRUE(greeting.text.empty()) << host << ":" << port;
    EXPECT_EQ(greeting.connect.result, result) << host << ":" << port;
    if (result == ConnectResult::Refused) {
      EXPECT_NE(greeting.connect.systemCode, 0);
    }
    if (result == ConnectResult::LookupFailed) {
      // One lookup for each family asked: a numeric IPv4 host asks for one, a name for two.
      ASSERT_EQ(greeting.connect.lookups.size(), std::string(host) == "127.0.0.1" ? 1u : 2u);
      for (const auto& lookup : greeting.connect.lookups) EXPECT_NE(lookup.code, 0);
    }
  }
}

TEST_F(AgainstTestServer, RelaysACommandAndItsAnswer) {
  testserver::ServerScript script;
  // Larger than the first two blocks, which hold 64 + 128 KiB = 196608 bytes, so the answer also
  // crosses block edges on its way.
  script.answer = testserver::patternAnswer(300000);
  script.answerPieces = 3;
  // Well below the 400 ms answer time-out, which restarts with the bytes of each piece.
  script.pieceGapMs = 100;
  serve(script);
  ServerExchange session = exchange();
  ASSERT_TRUE(session.openSession("127.0.0.1", port()).accepted);
  EXPECT_EQ(joined(session.sendAndAwait("ABC").text), script.answer);
  session.closeSession();
  // Joins the server's thread first, so that its list of commands is finished before it is read
  // here.
  TearDown();
  EXPECT_EQ(server->commands(), (std::vector<std::string>{"ABC"}));
}

TEST_F(AgainstTestServer, AnAnswerFollowedByAResetIsKept) {
  testserver::ServerScript script;
  script.answerMode = testserver::AnswerMode::ResetAfterAnswer;
  serve(script);
  ServerExchange session = exchange();
  ASSERT_TRUE(session.openSession("127.0.0.1", port()).accepted);
  // The answer is read as it arrives and not after the pause, so the reset that follows finds it
  // already taken in.
  EXPECT_EQ(joined(session.sendAndAwait("ABC").text), "OK");
}

TEST_F(AgainstTestServer, AnAnswerCutOffOrMissingIsEmpty) {
  // The three ways to end without an end byte; with NoAnswer the read gives up 410 ms after the
  // send.
  for (auto [mode, end] : {std::pair{testserver::AnswerMode::CloseBeforeAnswerEnd, ReadEnd::Closed},
                           std::pair{testserver::AnswerMode::NoAnswer, ReadEnd::TimedOut},
                           std::pair{testserver::AnswerMode::ResetDuringAnswer, ReadEnd::Reset}}) {
    testserver::ServerScript script;
    script.answerMode = mode;
    serve(script);
    ServerExchange session = exchange();
    ASSERT_TRUE(session.openSession("127.0.0.1", port()).accepted);
    Answer answer = session.sendAndAwait("ABC");
    EXPECT_TRUE(answer.text.empty());
    // A reset may reach the reader as a plain close, depending on the timing.
    if (end != ReadEnd::Reset) {
      EXPECT_EQ(answer.read.end, end);
    }
    session.closeSession();
    TearDown();
  }
}

TEST_F(AgainstTestServer, ReachesAnIPv6Server) {
  try {
    // The server is built before the thread starts, so if that throws there is no thread to join
    // and the test can be skipped.
    serve({}, AddressFamily::IPv6);
  } catch (const std::exception&) {
    GTEST_SKIP() << "this machine has no IPv6 loopback";
  }
  ServerExchange session = exchange();
  ASSERT_TRUE(session.openSession("::1", port()).accepted);
  EXPECT_EQ(joined(session.sendAndAwait("ABC").text), "OK");
}

}  // namespace
}  // namespace plomir
