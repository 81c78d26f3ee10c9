/*
 * Walks through one run of the relay without its effects and turns what it meets into a list of
 * findings, a text report and an exit status. checkRelay gathers the system's facts in a Machine
 * and hands a CheckActions to walkRun, which calls back at each step; the callbacks pass on to the
 * check functions, and these add lines to one shared Findings. The order of the callbacks is
 * therefore the order of the report. The plan kept at the log folder step serves the command file
 * step later, and the first step that meets a server records it. A Problem turns the exit status,
 * a Note does not.
 */
#include "src/check/check.h"

#include "src/base/ascii.h"
#include "src/command/command_file.h"
#include "src/exchange/server_exchange.h"
#include "src/output/exit_status.h"
#include "src/output/outcome.h"
#include "src/output/trace.h"
#include "src/plan/access.h"
#include "src/plan/steps.h"

namespace plomir {
namespace {

// Lines are kept in the order they are added, and reportText prints them in that order, so moving
// a check moves its line in the report.
class Findings {
 public:
  void fine(std::string subject, std::string text) { add(Verdict::Fine, subject, text); }
  void note(std::string subject, std::string text) { add(Verdict::Note, subject, text); }
  void problem(std::string subject, std::string text) { add(Verdict::Problem, subject, text); }
  // Moves the list out, so it is called once, after the last finding has been added.
  std::vector<Finding> take() { return std::move(list_); }

 private:
  // Paths hold outside text (a user id from --user); no byte of it may forge a line.
  void add(Verdict verdict, std::string& subject, std::string& text) {
    // The subjects are fixed words or option keys of this program, so the text is the part that
    // goes through withoutControlBytes. A line break in a user id would otherwise start a line of
    // its own, which could pass for an "ok" line.
    list_.push_back({verdict, std::move(subject), withoutControlBytes(text)});
  }
  std::vector<Finding> list_;
};

// What the check judges against: what it was given, and what it read of the system once.
struct Machine {
  // The first three members are references into the caller's CheckWorld, which has to outlive the
  // Machine and the CheckActions built on it. The members after them are read from the system
  // once, so every finding of a check speaks of the same account and path style.
  const CheckWorld& given;
  platform::System& system;
  const Settings& settings;
  PathStyle paths;
  std::string account;     // the running account's name
  std::string accountSid;  // and as SDDL names it
};

// "file:7", or "policy, entry "10.0.0.5:3434"" where a server entry decided.
std::string sourceWithEntry(const ValueSource& source) {
  return sourceText(source) + (source.entry.empty() ? "" : ", entry " + quotedText(source.entry));
}

std::string switchText(const Switch& option) {
  return std::string(option.on ? "on" : "off") + " (" + sourceText(option.source) + ")";
}

// "0x03".
std::string byteText(char byte) {
  // The cast to unsigned comes first because a char may be signed: 0xFF as -1 would index before
  // the digits. The two halves of the byte then pick one digit each, so 3 gives digits[0] and
  // digits[3].
  const char* digits = "0123456789ABCDEF";
  auto value = static_cast<unsigned char>(byte);
  return std::string("0x") + digits[value >> 4] + digits[value & 0xF];
}

// "; the relay ends with 217 (file-owner)", as the relay's own status and word.
std::string endsWith(FailureKind kind, std::string_view who = "the relay") {
  return "; " + std::string(who) + " ends with " + std::to_string(UnhandledFailureStatus) + " (" +
         std::string(wordOf(kind)) + ")";
}

// A refusal the relay makes before any file or connection, as its failure states it.
void refused(const RunFailure& failure, std::string subject, Findings& found) {
  // A refusal about an environment variable may have no path; then the colon is left out too, and
  // the line starts with the failure's own words.
  std::string where = failure.path().empty() ? "" : failure.path() + ": ";
  found.problem(std::move(subject), where + failure.what() + endsWith(failure.kind(), "every run"));
}

void checkSettings(const Settings& settings, Findings& found) {
  found.fine("settings", settings.file.empty() ? "no settings file" : settings.file);
  for (const std::string& ignored : settings.policyIgnored)
    found.note("policy", quotedText(ignored) +
                             " is not read by this relay (a newer template's, or a mistyped "
                             "name) and changes nothing");
  // The two cases exclude each other: the note already says that the policy reads only the file
  // beside the relay, so the plain line appears just when no named file was dropped.
  if (settings.namedIgnored)
    found.note("settings", std::string(options::Settings.name) +
                               " is ignored: the machine policy reads only the file beside the "
                               "relay (settings = beside-relay)");
  else if (settings.besideRelayOnly)
    found.fine("settings",
               "only the file beside the relay is read (settings = beside-relay, "
               "policy)");
  // Options of Scope::Server are left out because their values depend on which server is met;
  // showServer prints those with the server.
  for (const options::Option& option : options::All)
    if (option.scope == options::Scope::Run)
      found.fine(std::string(option.key), switchText(settings.run[option]));
}

// A file beside the relay that looks meant as its settings but is not read: Notepad with
// hidden extensions saves "plomir-relay.ini.txt".
void checkBesideRelay(const Machine& world, Findings& found) {
  // With no folder known there is nothing to list, and the check says nothing rather than guess.
  if (world.given.relayFolder.empty()) return;
  for (const std::string& name : world.system.namesIn(world.given.relayFolder)) {
    // Lower case makes the comparison hold for "Plomir-Relay.INI" as well, which is skipped as the
    // settings file itself. "plomir-relay.ini.txt" starts alike but equals none of the accepted
    // names, so it gets the note.
    std::string lower = asciiLowered(name);
    // The relay itself: plomir-relay.exe, or plomir-relay on Linux.
    if (!lower.starts_with("plomir-relay") || lower == options::SettingsFileName ||
        lower == "plomir-relay" || lower.ends_with(".exe"))
      continue;
    found.note("settings", quotedText(name) +
                               " beside the relay is not read: the settings file is " +
                               std::string(options::SettingsFileName) +
                               " exactly (Explorer may hide an extension such as .txt)");
  }
}

// Whether the Event Log source is registered with this relay's message table, without which
// Event Viewer shows its entries without their text.
void checkEventLog(const Machine& world, Findings& found) {
  // While the option is off, a system without an event log or an unregistered source is passed
  // over in silence, since no entry would be written. A registered source is reported either way.
  bool on = world.settings.run[options::EventLog].on;
  std::string source = quotedText(platform::EventSource);
  platform::EventSourceFile eventSource = world.system.eventSource();
  if (!eventSource.supported) {
    if (on) found.note("event-log", "this system keeps no event log: nothing is written");
    return;
  }
  const std::optional<std::string>& file = eventSource.messageFile;
  if (!file) {
    if (on)
      found.note("event-log", "the source " + source +
                                  " is not registered: entries show without their text (the MSI "
                                  "registers it)");
    return;
  }
  // The folder keeps its last separator, as relayFolder does, so the two can be compared directly.
  // A name without any separator gives npos + 1, which is 0, and so an empty folder. ASCII case is
  // ignored in the comparison.
  std::string folder = file->substr(0, file->find_last_of("/\\") + 1);
  if (asciiLowered(folder) == asciiLowered(world.given.relayFolder))
    found.fine("event-log", "the source " + source + " takes its texts from " + quotedText(*file));
  else
    found.note("event-log", "the source " + source + " takes its texts from " + quotedText(*file) +
                                ", not from this relay's folder " +
                                quotedText(world.given.relayFolder));
}

// A doubled separator after a drive's root ("C:\\Log\Plomir" for a relay started in "C:\Relay")
// is how the relay forms the path, and what its trace shows; Windows folds it.
std::string asWindowsReadsIt(const std::string& path, const PathStyle& paths) {
  // The search starts at 1 so that the double backslash that opens a network path is not taken for
  // a doubled separator.
  std::size_t doubled = path.find("\\\\", 1);
  if (paths.separator != '\\' || doubled == std::string::npos) return path;
  std::string folded = path;
  while ((doubled = folded.find("\\\\", 1)) != std::string::npos) folded.erase(doubled, 1);
  // Each pass takes out one backslash until no pair is left, so three in a row also end as one.
  // The path as the relay forms it stays in front, so that it can be matched with the relay's
  // trace.
  return path + " (Windows reads it as " + folded + ")";
}

// The folder a file would be written in: it, or when it is still to be made, the nearest
// folder above it that exists.
std::string existingFolder(const Machine& world, std::string folder) {
  // With C:\Log\Plomir and C:\Log both missing the climb ends at the drive's root. A parent that
  // is empty or equal to the folder ends it too, or the loop would never finish; the folder
  // returned may then still be missing, which checkWritable reports.
  while (world.system.pathKind(folder) == platform::PathKind::Missing) {
    std::string parent = lastSeparatorRule(folder, world.paths.leadBytes);
    if (parent == folder || parent.empty()) break;
    folder = parent;
  }
  return folder;
}

// `madeByTheRelay` decides what a missing folder means. The log folder may be made during a run,
// so its nearest existing parent is probed instead; the response folder is not made, so its
// absence is a FAIL.
void checkWritable(const Machine& world, const std::string& subject, const std::string& folder,
                   bool madeByTheRelay, Findings& found) {
  std::string existing = madeByTheRelay ? existingFolder(world, folder) : folder;
  std::string shown = asWindowsReadsIt(folder, world.paths);
  if (world.system.pathKind(existing) != platform::PathKind::Folder) {
    found.problem(subject, shown + ": missing, or a file stands in its place");
  } else if (!world.system.canWriteIn(existing)) {
    found.problem(subject, shown + ": cannot be written");
  } else {
    // The line names the folder the relay will use, even when the probe looked at a parent; the
    // ending "can be made and written" is what tells the two apart.
    found.fine(subject,
               shown + (existing == folder ? ": can be written" : ": can be made and written"));
  }
}

// Who else can get at the relay's folders and the user's files: notes, never a FAIL, since the
// relay runs all the same; and the commands that make the per-user layout as recommended.
class AccessNotes {
 public:
  AccessNotes(const Machine& world, Findings& found) : world_(world), found_(found) {}

  // With private files, a user's file that another account owns is a FAIL: the relay would
  // refuse it.
  void judge(const std::string& path, AccessRole role, bool folder, bool privateFiles = false) {
    // A path without an access list, such as a file not yet written, or one whose list readSddl
    // cannot take apart, gets no line at all: silence here does not mean that others are kept out.
    std::optional<std::string> sddl = world_.system.accessListOf(path);
    std::optional<AccessList> list = sddl ? readSddl(*sddl) : std::nullopt;
    if (!list) return;
    AccessJudgement judgement = judgeAccess(*list, world_.accountSid, role, folder);
    std::string shown = asWindowsReadsIt(path, world_.paths);
    // This line already names the running account and the consequence, so it returns before noted_
    // is set. A refused owner alone therefore does not bring up the closing explanation and
    // commands of checkAccess.
    if (privateFiles && judgement.owner == OwnerClass::Other) {
      found_.problem("access", shown + ": owned by " + list->owner +
                                   ", not by the account running this check (" +
                                   quotedText(world_.account) + ", " + world_.accountSid +
                                   "); with private-files on" + endsWith(FailureKind::FileOwner));
      return;
    }
    std::string text;
    if (judgement.owner == OwnerClass::Other)
      text = "owned by " + list->owner + ", another account";
    // The owner and the entries share one line: the first entry gets the introduction when nothing
    // stands before it, and the others follow after a semicolon.
    for (const std::string& entry : judgement.entries)
      text += (text.empty() ? "others may get in: " : "; ") + entry;
    if (text.empty()) return;
    // checkAccess asks for this at its end, to add its explanation and commands just when there is
    // something they refer to.
    noted_ = true;
    found_.note("access", shown + ": " + text);
  }

  bool noted() const { return noted_; }

 private:
  const Machine& world_;
  Findings& found_;
  bool noted_ = false;
};

// The relay's own folder and the settings file beside it: whoever may change them may replace
// the relay or turn its TLS off (an INSTALLDIR outside Program Files, as C:\Plomir, inherits a
// list that lets users write).
void checkRelayFolder(const Machine& world, Findings& found) {
  // relayFolder ends with a separator, so a single character would leave an empty folder name once
  // that is taken off.
  if (world.given.relayFolder.size() < 2) return;
  std::string folder = world.given.relayFolder.substr(0, world.given.relayFolder.size() - 1);
  std::string settingsFile = world.given.relayFolder + std::string(options::SettingsFileName);
  // The folder and the settings file are judged apart because a file can carry a list of its own,
  // looser than its folder's. Both use the Parent role, and isFolder tells judgeAccess which of
  // the two it has.
  for (const std::string& path : {folder, settingsFile}) {
    std::optional<std::string> sddl = world.system.accessListOf(path);
    std::optional<AccessList> list = sddl ? readSddl(*sddl) : std::nullopt;
    if (!list) continue;
    bool isFolder = path == folder;
    AccessJudgement judgement = judgeAccess(*list, world.accountSid, AccessRole::Parent, isFolder);
    // Being able to read the relay or its settings is not reported here; just the right to change
    // them is.
    if (judgement.others != OthersAccess::Write) continue;
    CommandStyle style =
        world.paths.separator == '\\' ? CommandStyle::Windows : CommandStyle::Linux;
    found.note("install", quotedText(path) +
                              ": users other than administrators may change it, and so replace "
                              "the relay or its settings; an administrator runs: " +
                              readOnlyFolderCommand(folder, style));
    // One note is enough: the command it gives is for the folder, whichever of the two paths was
    // found open.
    return;
  }
}

void checkAccess(const Machine& world, const RunPlan& plan, Findings& found) {
  // Without a usable user id there are no file paths to judge, and checkRunFiles has reported
  // that.
  if (!plan.files) return;
  const PathStyle& paths = world.paths;
  std::string integration = lastSeparatorRule(plan.files->commandFile, paths.leadBytes);
  AccessNotes notes(world, found);
  std::vector<std::string> parents;
  if (plan.layout == Layout::SharedLayout) {
    found.note("access",
               integration + ": every user can read and change the shared pair, by design");
  } else {
    notes.judge(integration, AccessRole::PerUserIntegration, true);
    // On Windows the root needs its backslash, because "C:" alone means the current folder of that
    // drive. The length of this text is also what ends the climb below.
    std::string root = paths.separator == '\\' ? paths.driveRoot + '\\' : paths.driveRoot;
    // Climbs from the integration folder's parent and stops before the root, which has a role of
    // its own. For C:\A\B\C it visits C:\A\B, then C:\A. Each is put in front, so `parents` ends
    // as C:\A, C:\A\B, and the recommended commands get the outer folders first.
    for (std::string folder = lastSeparatorRule(integration, paths.leadBytes);
         folder.size() > root.size(); folder = lastSeparatorRule(folder, paths.leadBytes)) {
      parents.insert(parents.begin(), folder);
      notes.judge(folder, AccessRole::Parent, true);
    }
    notes.judge(root, AccessRole::DriveRoot, true);
    // The private-files rule is passed for these two files alone; the folders are judged without
    // it, so another owner of a folder stays a note.
    for (const std::string& file : {plan.files->commandFile, plan.files->responseFile})
      notes.judge(file, AccessRole::UserFile, false, plan.privateFiles);
  }
  // The log folder is judged in both layouts, unlike the folders above it in this function.
  notes.judge(plan.log.logFolder, AccessRole::LogFolder, true);
  if (!notes.noted()) return;
  found.note("access", "judged against the account running this check (" +
                           quotedText(world.account) + ", " + world.accountSid +
                           "): others are any account but it, SYSTEM, Administrators and "
                           "TrustedInstaller");
  // The commands make the per-user layout, so they have no place where the pair is shared by
  // design.
  if (plan.layout == Layout::SharedLayout) return;
  found.note("access", "to make the folders as recommended, an administrator runs:");
  CommandStyle style = paths.separator == '\\' ? CommandStyle::Windows : CommandStyle::Linux;
  for (const std::string& command :
       recommendedCommands(parents, integration, plan.log.logFolder, style))
    found.note("command", command);
}

// Reports the layout with its cause, since it follows from the base folder's name and not from an
// option; a relay started one folder too high lands in the shared layout without any error.
void checkLogFolder(const Machine& world, const RunPlan& plan, Findings& found) {
  bool perUser = plan.layout == Layout::PerUserLayout;
  found.fine("folders", "working folder " + quotedText(world.given.workingFolder) +
                            ", base folder " + quotedText(plan.baseFolder) + ", layout " +
                            (perUser ? "per-user" : "shared") +
                            (perUser ? " (the base folder holds \"Orbelanta\")"
                                     : " (the base folder lacks \"Orbelanta\")"));
  if (!perUser && world.given.userIdGiven)
    found.note("user",
               "--user counts only in the per-user layout, which a relay takes when its "
               "working folder's parent holds \"Orbelanta\" (C:\\Orbelanta\\relay, not "
               "C:\\Orbelanta)");
  checkWritable(world, "log folder", plan.log.logFolder, true, found);
  // A path that is too long fails only when the relay opens its log, so the folder can pass the
  // write probe and this line still be a FAIL.
  if (!platform::pathFits(plan.log.logFile))
    found.problem("log folder", plan.log.logFile + ": longer than the system takes" +
                                    endsWith(FailureKind::LogOpen) +
                                    " when it logs; start it from a folder with a shorter path");
}

// Depends on the plan having its files: those are absent when no user id could be read, and the
// reason is then taken from the reading, or from an empty one if there was none.
void checkRunFiles(const Machine& world, const RunPlan& plan, Findings& found) {
  if (!plan.files) {
    found.problem("user", "no usable user id (" +
                              std::string(wordOf(plan.user.value_or(UserIdReading{}).problem)) +
                              "; give --user ID); the relay logs DADOS INSUF.(USUARIO)");
    return;
  }
  std::string responseFolder = lastSeparatorRule(plan.files->responseFile, world.paths.leadBytes);
  checkWritable(world, "response folder", responseFolder, false, found);
}

// Needs plan.files to be set, as it is dereferenced without a test. The returned read goes back to
// walkRun, which carries on from it as it would from the relay's own.
CommandRead checkCommandFile(const Machine& world, const RunPlan& plan, Findings& found) {
  const FileLocations& files = *plan.files;
  CommandRead read;
  // The relay's own open and rule: with private files, a link, another user's file or one
  // others can change is refused on the handle, as the run would refuse it.
  std::optional<platform::PrivateFile> only;
  if (plan.privateFiles) only = privateFileOf(world.accountSid);
  try {
    // The pointer leads into the local `only`, which lives until the function returns; null means
    // the file is opened without the private rule.
    read = readCommandRecord(files.commandFile, only ? &*only : nullptr);
  } catch (const RunFailure& failure) {
    found.problem("command file",
                  files.commandFile + ": " + failure.what() + endsWith(failure.kind()));
    // The failure that would end a run becomes a FAIL line, and a default read is handed back so
    // that the check itself goes on.
    return {};
  }
  std::string text = files.commandFile + ": " + std::string(wordOf(read.state));
  // The mark is reported whatever the state, as it may explain why a file that looks right in an
  // editor is read differently.
  if (read.bom != ByteOrderMark::None)
    text += ", starts with a " + std::string(wordOf(read.bom)) + " byte order mark";
  switch (read.state) {
    case CommandFileState::Found:
      found.fine("command file", text + ", host " + quotedText(read.record.host) + ", port " +
                                     quotedText(read.record.port) + ", a command of " +
                                     std::to_string(read.record.command.size()) + " bytes");
      break;
    // A note and not a FAIL: between two runs the file may rightly be absent, so its absence does
    // not change the exit status.
    case CommandFileState::Missing:
      found.note("command file", text + " (the calling program writes it before each run)");
      break;
    case CommandFileState::LineShort:
      // The reason comes from lineShortFailure, so the check words it as that failure does and
      // does not keep a text of its own.
      found.problem("command file", text + ", " + lineShortFailure(read, files.commandFile).what() +
                                        endsWith(FailureKind::CommandFileLineShort));
      break;
    case CommandFileState::Empty:
    case CommandFileState::DataMissing:
      found.problem("command file",
                    text + "; the relay logs" + std::string(outcomeMessage(outcomeOf(read.state))));
      break;
  }
  return read;
}

// "HOST:PORT" or "[IPV6]:PORT".
// "HOST:PORT" or "[IPV6]:PORT", as a settings header writes a server.
std::optional<CommandRecord> serverArgument(const std::string& text) {
  // The last colon parts host and port. The port is not tested for being a number here; showServer
  // says so when the system reads none from it.
  std::size_t colon = text.rfind(':');
  if (text.starts_with('[')) {
    std::size_t close = text.find(']');
    // For "[::1]:3434" the bracket closes at 4 and the last colon is at 5, giving "::1" and
    // "3434". A close below 2 means empty brackets, and a colon anywhere but right after the
    // bracket means that no port follows it.
    if (close == std::string::npos || close < 2 || colon != close + 1) return std::nullopt;
    if (colon + 1 == text.size()) return std::nullopt;
    return CommandRecord{text.substr(1, close - 1), text.substr(colon + 1), ""};
  }
  // Without brackets a second colon is refused: in "::1:3434" nobody could tell where the address
  // ends. An empty host or port is refused too.
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() ||
      text.find(':') != colon)
    return std::nullopt;
  // The command stays empty because the check ends at the greeting and sends none.
  return CommandRecord{text.substr(0, colon), text.substr(colon + 1), ""};
}

// An IP entry's 4 or 16 bytes: dotted decimal, or eight groups of hex digits.
std::string addressText(std::string_view bytes) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += bytes.size() == 4 ? 1 : 2) {
    if (i > 0) text += bytes.size() == 4 ? '.' : ':';
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    if (bytes.size() == 4) {
      text += std::to_string(byte(i));
      continue;
    }
    // The high byte comes first: 0x20 and 0x01 make 0x2001, shown as "2001", and 0x00 and 0x01
    // make "1". The loop tests at its end so that a group of zero still gives one "0". Runs of
    // zero groups are written out, not shortened to "::".
    unsigned group = byte(i) << 8 | byte(i + 1);
    std::string digits;
    do digits.insert(digits.begin(), Hex[group % 16]);
    while ((group /= 16) > 0);
    text += digits;
  }
  return text;
}

// Reports a handshake whatever its result. A failed one still shows the names and the key the
// server presented, which is what someone needs to see why it was refused.
void checkTls(const TlsReport& report, const TlsSettings& configured, Findings& found) {
  const platform::TlsHandshake& handshake = report.handshake;
  std::string text = std::string(wordOf(report.result));
  // Fields the handshake did not get to are empty and are left out, so an early failure gives a
  // short line and no empty quotes.
  for (auto [name, value] :
       {std::pair{"protocol", &handshake.protocol}, std::pair{"cipher", &handshake.cipher},
        std::pair{"subject", &handshake.subject}, std::pair{"issuer", &handshake.issuer}})
    if (!value->empty()) text += ", " + std::string(name) + " " + quotedText(*value);
  if (!handshake.systemText.empty())
    text += ", " + std::to_string(handshake.systemCode) + " " + quotedText(handshake.systemText);
  if (report.result == TlsResult::Verified)
    found.fine("tls", text);
  else
    found.problem("tls",
                  text + "; the relay logs" + std::string(outcomeMessage(Outcome::NoConnection)));
  // An extension that is absent or not well formed gives no names and so no line.
  if (std::optional<PeerNames> names = readSubjectAltNames(handshake.subjectAltNames)) {
    std::string entries;
    for (const std::string& name : names->dnsNames)
      entries += (entries.empty() ? "" : ", ") + quotedText(name);
    for (const std::string& address : names->ipAddresses)
      entries += (entries.empty() ? "IP " : ", IP ") + addressText(address);
    if (!entries.empty()) found.note("names", entries);
  }
  // Shown in every TLS mode, so that a pin can be prepared while the server still runs with roots.
  if (handshake.hasKeyPin)
    found.note("pin", pinText(handshake.keyPin) +
                          " (the server's key as seen over the network: compare it with the "
                          "pin the server's operator gives before configuring it)");
  // The configured pins follow the pin just seen, so that a key changed at the server and a
  // mistyped pin can be told by comparing the two lines.
  if (report.result == TlsResult::PinMismatch) {
    std::string pins;
    for (const KeyPin& pin : configured.pins) pins += (pins.empty() ? "" : ", ") + pinText(pin);
    found.note("pins configured", pins.empty() ? "none" : pins);
  }
}

// The relay tries one address only: the first of the first lookup that finds any.
void notTried(const Machine& world, const ServerPlan& plan, const std::string& tried,
              Findings& found) {
  std::string others;
  for (platform::AddressFamily family :
       {platform::AddressFamily::IPv4, platform::AddressFamily::IPv6})
    for (const std::string& address : world.system.lookupAll(plan.host, plan.port, family))
      if (address != tried && others.find(address) == std::string::npos)
        others += (others.empty() ? "" : ", ") + address;
  if (!others.empty())
    found.note("addresses", others + ": not tried by the relay, which connects to " +
                                (tried.empty() ? "none" : tried) + " only");
}

// An entry for this port under another host text never applies: entries are matched by the
// command's host as written (or the same address), never through a lookup. Where the server then
// runs without TLS, a spelling no entry names has failed open.
void checkEntriesElsewhere(const Settings& settings, const ServerPlan& plan, Findings& found) {
  bool clear = plan.options.tls.mode == TlsMode::Off;
  auto check = [&](const ServerSection& section, const std::string& where) {
    // Passed over are entries without a port, entries for another port, and those that do name
    // this server. A port the system cannot read matches nothing, so no entry is reported for it.
    if (section.entry.port == 0 || !plan.portNumber || section.entry.port != *plan.portNumber ||
        sectionNamesServer(section, plan.host, plan.portNumber))
      return;
    found.note("settings", where + " " + quotedText(section.text) + " is for port " + plan.port +
                               " of another host than " + quotedText(plan.host) +
                               " and does not apply: an entry takes the command file's host as "
                               "written, or the same address, never a name's lookup" +
                               (clear ? "; this server runs without TLS" : ""));
  };
  // Sections of the file have a line to point at; entries of the policy have none and are
  // introduced as such.
  for (const ServerSection& section : settings.sections.servers)
    check(section, "the section at line " + std::to_string(section.line));
  for (const ServerSection& section : settings.policy.servers) check(section, "the policy's entry");
}

// Certificates are renewed ahead of time; support hears of one about to run out.
constexpr int ExpiryWarningDays = 30;

// The certificate the relay would offer, as the store holds it. One it cannot offer is only
// described here: the run's refusal of it says FAIL.
void showClientCertificate(const platform::ClientCertificateChoice& choice,
                           const platform::ClientCertificateFound& certificate,
                           const ValueSource& source, Findings& found) {
  std::string text = platform::thumbprintText(choice.thumbprint) + " in the " +
                     std::string(wordOf(choice.store)) + " store (" + sourceWithEntry(source) +
                     "), " + quotedText(certificate.place);
  if (!certificate.subject.empty())
    text += ", subject " + quotedText(certificate.subject) + ", issuer " +
            quotedText(certificate.issuer) + ", not after " + certificate.notAfter;
  // Adds a Note and returns before the key and expiry lines, which would mean nothing for a
  // certificate that cannot be offered.
  if (certificate.problem != platform::CertificateProblem::None) {
    if (certificate.systemCode != 0)
      text +=
          ", " + std::to_string(certificate.systemCode) + " " + quotedText(certificate.systemText);
    found.note("client certificate", text);
    return;
  }
  found.fine("client certificate", text + ": this account may use its key");
  // Adds to the "ok" line instead of replacing it: at 30 days left both appear, at 31 just the
  // first.
  if (certificate.daysLeft <= ExpiryWarningDays)
    found.note("client certificate",
               "expires in " + std::to_string(certificate.daysLeft) +
                   " days: renew it before then, or every run to this server fails");
}

// The server the relay would reach, with the options it would use.
void showServer(const Machine& world, const ServerPlan& plan, Findings& found) {
  const ServerOptions& server = plan.options;
  std::string options = "tls " + std::string(wordOf(server.tls.mode)) + " (" +
                        sourceWithEntry(server.tlsSource) + ")";
  // A timeout of 0 means that none was configured, so nothing is said about it.
  if (server.connectTimeoutS > 0)
    options += ", connect-timeout " + std::to_string(server.connectTimeoutS) + " s (" +
               sourceWithEntry(server.connectTimeoutSource) + ")";
  std::string port = quotedText(plan.port);
  // The port is shown as it was written, with the system's reading beside it when the two differ:
  // "03434" read as 3434 would get the second remark.
  if (!plan.portNumber)
    port += " (the system reads no port from it)";
  else if (std::to_string(*plan.portNumber) != plan.port)
    port += " (the system reads it as port " + std::to_string(*plan.portNumber) + ")";
  found.fine("server", quotedText(plan.host) + " port " + port + ", " + options);
  checkEntriesElsewhere(world.settings, plan, found);
}

// Whether the server greeted as the relay needs.
bool checkServer(const Machine& world, const ServerPlan& plan, Findings& found) {
  const ServerOptions& server = plan.options;
  // The TLS settings are copied because the exchange takes `tls` over by move, while checkTls
  // still needs the plan's own settings afterwards.
  ExchangeTls tls{server.tls, nullptr, server.clientCertificate};
  // The TLS client is asked for just when the server uses TLS, so a problem in setting it up
  // cannot disturb the check of a server without it.
  if (tls.settings.mode != TlsMode::Off) tls.client = &world.system.tls();
  // A copy of the plan's timings in which just the total wait for the greeting is replaced, so the
  // check keeps the relay's other timings.
  ExchangeTimings timings = plan.timings;
  timings.greetingTotalMs = CheckGreetingTotalMs;
  ServerExchange exchange(world.system.network(), world.given.clock, timings, {}, std::move(tls));
  Greeting greeting = exchange.openSession(plan.host, plan.port);
  const platform::ConnectReport& connect = greeting.connect;
  std::string text = connect.address.empty() ? "" : connect.address + " ";
  text += std::string(wordOf(connect.result)) + " in " + std::to_string(greeting.connectMs) + " ms";
  // Failed lookups are listed even when a later one led to a connection, since they can explain a
  // slow start.
  for (const platform::LookupAttempt& lookup : connect.lookups)
    if (lookup.code != 0)
      text += ", lookup " + std::to_string(lookup.code) + " " + quotedText(lookup.text);
  if (connect.systemCode != 0)
    text += ", " + std::to_string(connect.systemCode) + " " + quotedText(connect.systemText);
  // Comes before the test of the result, so that other addresses are shown for a failed connection
  // too, where they matter most.
  notTried(world, plan, connect.address, found);
  if (connect.result != platform::ConnectResult::Connected) {
    found.problem("connect",
                  text + "; the relay logs" + std::string(outcomeMessage(Outcome::NoConnection)));
    return false;
  }
  found.fine("connect", text);
  if (greeting.tls) checkTls(*greeting.tls, server.tls, found);
  // checkTls has already added the FAIL line; a second one about a greeting that never came would
  // count one cause as two problems.
  if (greeting.tls && greeting.tls->result != TlsResult::Verified) return false;
  if (greeting.accepted) {
    found.fine("greeting", "with its marker, " + std::to_string(greeting.text.size()) + " bytes");
  } else {
    std::size_t size = greetingSize(greeting);
    // Two causes share this line: the message was complete but lacked the marker, or it never
    // reached its end byte, in which case the way the read ended is named.
    found.problem("greeting", (greeting.read.end == ReadEnd::Complete
                                   ? "without the marker " + quotedText(GreetingMarker)
                                   : "did not end with " + byteText(EndOfMessage) + " (" +
                                         std::string(wordOf(greeting.read.end)) + ")") +
                                  ", " + std::to_string(size) + " bytes; the relay logs" +
                                  std::string(outcomeMessage(Outcome::NoConnection)));
  }
  exchange.closeSession();
  // walkRun learns from this whether the server greeted as needed; the session is already closed
  // by then, with no command sent.
  return greeting.accepted;
}

// The run's steps with actions that change nothing: each reads, probes or connects up to the
// greeting and reports what the relay would do; none writes the command, response or log files
// or sends a command.
class CheckActions final : public RunActions {
 public:
  // Both references belong to checkRelay, which declares the Machine and the report before this
  // object so that they outlive it.
  CheckActions(const Machine& world, CheckReport& report) : world_(world), report_(report) {}

  // After a refusal the settings are not listed, as there are none to judge by. The checks of the
  // relay's own folder do not depend on them and run either way.
  void settingsRead(const std::optional<RunFailure>& refusal) override {
    if (refusal)
      refused(*refusal, "settings", found_);
    else
      checkSettings(world_.settings, found_);
    checkBesideRelay(world_, found_);
    checkEventLog(world_, found_);
    checkRelayFolder(world_, found_);
    found_.note("account", "the write probes below show what " +
                               (world_.account.empty() ? std::string("this account")
                                                       : quotedText(world_.account)) +
                               " may do; the relay has the rights of the calling program's "
                               "account: to check as that one, run the check as it (runas "
                               "/user:NAME \"plomir-check ...\")");
  }
  void logFolder(const RunPlan& plan) override {
    // Kept because commandRead is handed file locations and no plan: checkCommandFile and
    // checkAccess work from this copy, so this step has to come before that one.
    report_.plan = plan;
    if (world_.given.folderEntered)
      checkLogFolder(world_, plan, found_);
    else
      found_.problem("folders",
                     quotedText(world_.given.workingFolder) +
                         ": no such folder (or its name holds a character the system's code "
                         "page lacks); a calling program cannot start the relay there");
  }
  void tlsOptionsRead(const std::optional<RunFailure>& refusal) override {
    if (refusal) refused(*refusal, "tls option", found_);
  }
  void filesLocated(const RunPlan& plan) override {
    // If the working folder could not be entered, logFolder has said so, and paths formed from it
    // would only give misleading lines.
    if (world_.given.folderEntered) checkRunFiles(world_, plan, found_);
  }
  CommandRead commandRead(const FileLocations&) override {
    if (!world_.given.folderEntered) return {};
    CommandRead read = checkCommandFile(world_, report_.plan, found_);
    // Runs after the command file's own lines, so the notes on access and the commands that go
    // with them stay together.
    checkAccess(world_, report_.plan, found_);
    return read;
  }
  platform::ClientCertificateFound clientCertificateFound(const ServerPlan& server) override {
    serverSeen(server);
    // Dereferenced without a test, so this step may be called just for a server whose options name
    // a client certificate.
    const platform::ClientCertificateChoice& choice = *server.options.clientCertificate;
    platform::ClientCertificateFound certificate =
        world_.system.tls().findClientCertificate(choice);
    // Describes what was found before handing it back; if the run would refuse this certificate,
    // the FAIL line comes through serverRefused.
    showClientCertificate(choice, certificate, server.options.clientCertificateSource, found_);
    return certificate;
  }
  void serverRefused(const ServerPlan& server, const RunFailure& refusal) override {
    serverSeen(server);
    refused(refusal, "client certificate", found_);
  }
  bool greeted(const ServerPlan& server) override {
    serverSeen(server);
    return checkServer(world_, server, found_);
  }
  // The steps from here to `ended` do nothing, which is how the check leaves the response file and
  // the log untouched.
  void responseReset() override {}
  bool answered(const std::string&) override { return false; }
  void responseWritten() override {}
  void ended(Outcome) override {}

  std::vector<Finding> take() { return found_.take(); }
  // Lets checkRelay add its own lines, before and after the walk, to the same list the steps write
  // to.
  Findings& found() { return found_; }

 private:
  // The first step that meets the server shows it.
  void serverSeen(const ServerPlan& server) {
    // Several steps call this for the same server; the plan already stored keeps its line from
    // being repeated. checkRelay also looks at it afterwards, to learn whether any server was met.
    if (report_.server) return;
    report_.server = server;
    showServer(world_, server, found_);
  }

  const Machine& world_;
  CheckReport& report_;
  Findings found_;
};

}  // namespace

CheckReport checkRelay(const CheckWorld& given) {
  platform::System& system = given.system;
  Machine world{
      given, system, given.settings, system.pathStyle(), system.accountName(), system.accountSid()};
  // Made before the actions, which keep a reference to it and fill in its plan and server during
  // the walk. The findings are added at the very end.
  CheckReport report;
  CheckActions actions(world, report);
  actions.found().fine("version", "plomir-check " + given.version);
  std::optional<CommandRecord> server;
  if (given.server) {
    // An argument that cannot be split gives a FAIL, yet the walk still goes on, so the findings
    // on folders and files are not lost. walkRun is told both that a server was given and that
    // none could be read.
    server = serverArgument(*given.server);
    if (!server) actions.found().problem("server", quotedText(*given.server) + " is not HOST:PORT");
  }
  std::optional<Outcome> walked =
      walkRun({given.settings,
               std::nullopt,
               given.workingFolder,
               given.userId,
               world.paths,
               given.clock,
               [&system](const std::string& port) { return system.servicePort(port); },
               {},
               given.server.has_value(),
               server},
              actions);
  // No outcome means that the run would end with a failure before connecting. The step that met
  // the refusal has given the FAIL, so this is a note that explains why no server was checked.
  if (!walked) {
    actions.found().note("server", "not checked: every run ends with " +
                                       std::to_string(UnhandledFailureStatus) +
                                       " before connecting");
  } else if (!report.server && !given.server) {
    // A FAIL is fair just when the folder was entered and the command file could be looked at.
    // Otherwise the folder has its own FAIL, and this is a hint on how to check the server all the
    // same.
    if (given.folderEntered)
      actions.found().problem("server",
                              "none to check: the command file names none; give --server "
                              "HOST:PORT");
    else
      actions.found().note("server", "not checked: give --server HOST:PORT");
  }
  report.findings = actions.take();
  return report;
}

// The three labels have the same width, so the subjects line up, and a script can find the
// failures by "FAIL" at the start of a line.
std::string reportText(const std::vector<Finding>& findings) {
  std::string text;
  int problems = 0;
  for (const Finding& finding : findings) {
    // The comparison adds 1 or 0. Two problems end in "summary: 2 problems (FAIL lines above)",
    // one in "1 problem"; notes are not counted.
    problems += finding.verdict == Verdict::Problem;
    text += finding.verdict == Verdict::Fine   ? "ok    "
            : finding.verdict == Verdict::Note ? "note  "
                                               : "FAIL  ";
    text += finding.subject + ": " + finding.text + "\n";
  }
  text += problems == 0 ? "summary: the relay would reach its server and could write its files\n"
                        : "summary: " + std::to_string(problems) + " problem" +
                              (problems == 1 ? "" : "s") + " (FAIL lines above)\n";
  return text;
}

// Agrees with the summary of reportText: one Problem is enough for the failing status, while a
// list of notes, or an empty one, passes.
int checkExitStatus(const std::vector<Finding>& findings) {
  for (const Finding& finding : findings)
    if (finding.verdict == Verdict::Problem) return CheckFoundProblemsStatus;
  return CheckPassedStatus;
}

}  // namespace plomir
