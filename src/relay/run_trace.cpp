/*
 * Turns the results of a run's steps into trace lines. Each line builder starts a TraceLine under
 * a fixed event name, appends keys and values in the order they should appear, and returns the
 * line for the caller to write. The builders only read their arguments and share no state, so the
 * order of lines in the trace is the caller's to keep. Many optional facts are left out instead of
 * written empty, so an absent key carries meaning.
 */
#include "src/relay/run_trace.h"

#include "src/output/exit_status.h"

namespace plomir {
namespace {

std::string_view onOff(bool on) {
  return on ? "on" : "off";
}

}  // namespace

TraceLine startLine(const RunWorld& world) {
  const Settings& settings = world.settings;
  TraceLine line("start");
  line.word("version", world.traceFacts.version);
  if (settings.file.empty())
    line.word("settings", "none");
  else
    line.text("settings", settings.file);
  if (settings.namedIgnored) line.word("settings-variable", "ignored");
  // One entry is added per ignored setting, so the key can repeat within the line; a reader that
  // keeps one value per key would lose some.
  for (const std::string& ignored : settings.policyIgnored) line.text("policy-ignored", ignored);
  for (const options::Option& option : options::All) {
    // The scope test comes before the lookup, so settings.run is indexed only with options of Run
    // scope.
    if (option.scope != options::Scope::Run) continue;
    const Switch& chosen = settings.run[option];
    // An option with the key "pause" that is on adds "pause" with "on", then "pause-from" with the
    // source of that choice.
    line.word(option.key, onOff(chosen.on))
        .word(std::string(option.key) + "-from", sourceText(chosen.source));
  }
  line.text("working-folder", world.workingFolder);
  if (!world.traceFacts.workingFolderAsGiven.empty())
    line.text("working-folder-as-given", world.traceFacts.workingFolderAsGiven);
  if (!world.traceFacts.temporaryFolder.from.empty())
    line.word("temporary-folder-from", world.traceFacts.temporaryFolder.from);
  return line;
}

// Any layout other than PerUserLayout is written as "shared", so a new enumerator would be
// reported that way until it is handled here.
TraceLine layoutLine(std::string_view baseFolder, Layout layout) {
  return TraceLine("layout")
      .text("base-folder", baseFolder)
      .word("layout", layout == Layout::PerUserLayout ? "per-user" : "shared");
}

TraceLine userLine(const UserIdReading& reading) {
  TraceLine line("user");
  // An empty id marks a failed reading, and only then is the problem consulted. word returns a
  // reference to the local line, so this return copies it; TraceLine must stay copyable.
  if (reading.id.empty()) return line.word("missing", wordOf(reading.problem));
  return line.text("id", reading.id);
}

TraceLine filesLine(const FileLocations& files) {
  return TraceLine("files")
      .text("command-file", files.commandFile)
      .text("response-file", files.responseFile);
}

// Adds owner and others together, or nothing when there is no judgement. The caller's line is
// changed in place, so the returned reference may be ignored.
TraceLine& withAccess(TraceLine& line, const std::optional<AccessJudgement>& access) {
  if (!access) return line;
  return line.word("owner", wordOf(access->owner)).word("others", wordOf(access->others));
}

// Private files on a volume that keeps no owners: the run went on without the check.
TraceLine& withOwnerCheck(TraceLine& line, bool unchecked) {
  return unchecked ? line.word("owner-check", "unavailable") : line;
}

// The state decides how far the line goes: Missing stops after the state, Empty and LineShort stop
// before host and port, and other states go on to the record. Keep the early returns ahead of the
// fields they hold back.
TraceLine commandFileLine(const CommandRead& read, const std::optional<AccessJudgement>& access) {
  TraceLine line("command-file");
  line.word("state", wordOf(read.state));
  if (read.state == CommandFileState::Missing) return line;
  line.number("size", static_cast<std::int64_t>(read.fileSize));
  withAccess(line, access);
  withOwnerCheck(line, read.ownerUnchecked);
  if (read.bom != ByteOrderMark::None) line.word("bom", wordOf(read.bom));
  if (read.state == CommandFileState::Empty || read.state == CommandFileState::LineShort)
    return line;
  return line.text("host", read.record.host).text("port", read.record.port);
}

TraceLine tlsConfigLine(const TlsSettingsError& error) {
  TraceLine line("tls-config");
  line.word("variable", error.variable);
  // Entries count from 1 here; 0 adds no entry number.
  if (error.entry > 0) line.number("entry", error.entry);
  return line;
}

// The client certificate as the store holds it: never its key.
TraceLine clientCertificateLine(const platform::ClientCertificateChoice& choice,
                                const platform::ClientCertificateFound& found) {
  TraceLine line("client-certificate");
  line.word("thumbprint", platform::thumbprintText(choice.thumbprint))
      .word("store", wordOf(choice.store))
      .text("place", found.place)
      .text("result", wordOf(found.problem));
  // The subject decides for all three fields: with an empty subject, issuer and expiry are dropped
  // even if they are set.
  if (!found.subject.empty())
    line.text("subject", found.subject)
        .text("issuer", found.issuer)
        .text("not-after", found.notAfter);
  // Either value brings in both, so a text with code 0 is still shown, next to that 0.
  if (found.systemCode != 0 || !found.systemText.empty())
    line.number("code", found.systemCode).text("text", found.systemText);
  return line;
}

// What support needs to judge the server: never a certificate body, never a key.
TraceLine tlsLine(const TlsReport& report) {
  const platform::TlsHandshake& handshake = report.handshake;
  TraceLine line("tls");
  line.word("mode", wordOf(report.mode)).word("result", wordOf(report.result));
  if (!handshake.protocol.empty()) line.text("protocol", handshake.protocol);
  if (!handshake.cipher.empty()) line.text("cipher", handshake.cipher);
  if (handshake.systemCode != 0 || !handshake.systemText.empty())
    line.number("code", handshake.systemCode).text("text", handshake.systemText);
  // Either name is enough to write the pair, so one of them can appear empty.
  if (!handshake.subject.empty() || !handshake.issuer.empty())
    line.text("subject", handshake.subject).text("issuer", handshake.issuer);
  if (handshake.hasKeyPin) line.text("pin", pinText(handshake.keyPin));
  return line;
}

TraceLine lookupLine(const platform::ConnectReport& report) {
  TraceLine line("lookup");
  // With IPv4 at code 0 and IPv6 at code 5, the line holds "ipv4" as "found", then "ipv6-code" 5
  // and its text. With no attempts it has no fields.
  for (const platform::LookupAttempt& attempt : report.lookups) {
    std::string_view family = attempt.family == platform::AddressFamily::IPv4 ? "ipv4" : "ipv6";
    if (attempt.code == 0)
      line.word(family, "found");
    else
      line.number(std::string(family) + "-code", attempt.code)
          .text(std::string(family) + "-text", attempt.text);
  }
  return line;
}

TraceLine connectLine(const platform::ConnectReport& report, std::int64_t ms,
                      const ServerOptions& server) {
  TraceLine line("connect");
  if (!report.address.empty()) line.text("address", report.address);
  line.word("result", wordOf(report.result));
  // The code alone decides here: unlike in tlsLine, a text that comes with code 0 is not written.
  if (report.systemCode != 0)
    line.number("code", report.systemCode).text("text", report.systemText);
  line.number("ms", ms);
  if (server.connectTimeoutS > 0)
    line.number("timeout-s", server.connectTimeoutS)
        .word("timeout-from", sourceText(server.connectTimeoutSource));
  return line.word("tls", wordOf(server.tls.mode)).word("tls-from", sourceText(server.tlsSource));
}

TraceLine greetingLine(const Greeting& greeting) {
  TraceLine line("greeting");
  line.word("ended-by", wordOf(greeting.read.end));
  if (greeting.read.systemCode != 0) line.number("code", greeting.read.systemCode);
  std::size_t size = greetingSize(greeting);
  return line.number("size", static_cast<std::int64_t>(size))
      .word("marker", greeting.accepted ? "found" : "not-found");
}

TraceLine sentLine(std::size_t commandBytes, const platform::SendReport& send) {
  TraceLine line("sent");
  // The two numbers show a partial send: size 120 with bytes-out 80 leaves 40 bytes not reported
  // as sent.
  line.number("size", static_cast<std::int64_t>(commandBytes))
      .number("bytes-out", static_cast<std::int64_t>(send.bytesSent))
      .word("result", wordOf(send.end));
  if (send.systemCode != 0) line.number("code", send.systemCode);
  return line;
}

TraceLine receivedLine(const ReadReport& read) {
  TraceLine line("received");
  line.number("during-pause", static_cast<std::int64_t>(read.bytesDuringPause))
      .number("after-pause", static_cast<std::int64_t>(read.bytesAfterPause));
  // Zero is a real time and is written; a negative value means there is no time to report.
  if (read.endByteAtMs >= 0) line.number("end-byte-ms", read.endByteAtMs);
  line.word("stopped-by", wordOf(read.end));
  if (read.systemCode != 0) line.number("code", read.systemCode);
  return line;
}

TraceLine responseResetLine(const ResponseStep& step,
                            const std::optional<AccessJudgement>& access) {
  TraceLine line("response-reset");
  line.number("size", 0);
  withAccess(line, access);
  withOwnerCheck(line, step.ownerUnchecked);
  return step.busyMs > 0 ? line.number("busy-ms", step.busyMs) : line;
}

TraceLine responseWriteLine(std::size_t answerSize, const ResponseStep& step) {
  // The answer and its CR LF.
  TraceLine line("response-write");
  // An answer of 10 bytes is reported as 12, and an empty one as 2.
  line.number("size", static_cast<std::int64_t>(answerSize + 2));
  withOwnerCheck(line, step.ownerUnchecked);
  return step.busyMs > 0 ? line.number("busy-ms", step.busyMs) : line;
}

// An empty message stands for the outcome in which the answer was written, so that wording is
// supplied here.
TraceLine outcomeLine(Outcome outcome, int exitStatus) {
  std::string_view message = outcomeMessage(outcome);
  return TraceLine("end")
      .text("outcome", message.empty() ? std::string_view("answer written") : message)
      .number("exit", exitStatus);
}

// Shares the event name "end" with outcomeLine; the "failure" key in place of "outcome" tells them
// apart. The exit status is fixed, whatever the kind of failure.
TraceLine failureLine(const RunFailure& failure) {
  TraceLine line("end");
  line.word("failure", wordOf(failure.kind()))
      .text("path", failure.path())
      .number("code", failure.systemCode())
      .text("text", failure.what());
  if (failure.busyMs() > 0) line.number("busy-ms", failure.busyMs());
  return line.number("exit", UnhandledFailureStatus);
}

TraceLine eventLine(const EventEntry& entry, const platform::EventWrite& write) {
  TraceLine line("event");
  line.number("id", entry.id).word("level", wordOf(entry.level));
  // Without support for events, the line ends before the write's other fields are read.
  if (!write.supported) return line.word("result", "unsupported");
  line.word("result", write.written ? "written" : "failed");
  if (write.code != 0) line.number("code", write.code);
  return line;
}

}  // namespace plomir
