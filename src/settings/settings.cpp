/*
 * Gathers the relay's settings from machine policy, environment variables and one settings file,
 * then decides each option for the run or for one server. readSettings does the gathering: policy
 * first, since it may lock which file is read, then the environment, then the file. Policy values
 * are rewritten as settings text, so parseSettings and its Parser judge both sources by one
 * grammar. chooseServerOptions later looks up each key through decider, which returns the winning
 * value with its place, and sourceOf turns that place into what is reported. The first error is
 * kept, and a refused text yields no sections.
 */
#include "src/settings/settings.h"

#include <algorithm>

#include "src/base/ascii.h"
#include "src/base/options.h"
#include "src/command/command_file.h"
#include "src/platform/files.h"
#include "src/platform/process.h"
#include "src/platform/socket.h"

namespace plomir {
namespace {

// Left in place, these bytes would stand before the first line's "[" and the header would not be
// recognised.
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// chooseRunOptions turns a run option's value into a bool by comparing it with "on" or "1", so an
// option of another kind would lose its value there; the build stops instead.
static_assert(std::ranges::all_of(options::All,
                                  [](const options::Option& option) {
                                    return option.scope != options::Scope::Run ||
                                           option.kind == options::Kind::Switch;
                                  }),
              "a run option is a switch: RunOptions holds switches only");

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Narrows the view without copying, so the result lives only as long as the text behind it. A text
// of blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The offset of the first byte that does not belong to well-formed UTF-8 (no overlong forms,
// no surrogates, nothing above U+10FFFF), or none.
std::optional<std::size_t> firstBadUtf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // The lead byte gives the sequence's length. Zero marks a byte that cannot lead: a
    // continuation byte, 0xC0 or 0xC1 (which could only begin overlong forms), or 0xF5 and above.
    std::size_t length = lead < 0x80   ? 1
                         : lead < 0xC2 ? 0
                         : lead < 0xE0 ? 2
                         : lead < 0xF0 ? 3
                         : lead < 0xF5 ? 4
                                       : 0;
    // The second test catches a sequence cut off by the end of the text: "\xE2\x82" at the end
    // needs 3 bytes, and the offset of its lead is returned. It also keeps the reads below within
    // bounds.
    if (length == 0 || at + length > text.size()) return at;
    // Four leads narrow this range: E0 80 and F0 80 would be overlong, ED A0 would begin a
    // surrogate, and F4 90 would be U+110000. Later bytes of a sequence take the full 80 to BF.
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    for (std::size_t i = 1; i < length; ++i) {
      unsigned char next = byte(at + i);
      if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return at;
    }
    at += length;
  }
  return std::nullopt;
}

// Whole seconds in the option's range, written with no more digits than its maximum.
std::optional<int> seconds(const options::Option& option, std::string_view text) {
  // With a maximum of 300, for example, three digits are allowed, so "0300" is refused although
  // its number is in range.
  std::optional<int> value = decimalNumber(text, std::to_string(option.maximum).size());
  if (!value || *value < option.minimum || *value > option.maximum) return std::nullopt;
  return value;
}

// Expects the key in lower case already. Options without a key are passed over, or a line such as
// "= x", whose key is empty, would find one of them.
const options::Option* optionForKey(std::string_view key) {
  for (const options::Option& option : options::All)
    if (!option.key.empty() && option.key == key) return &option;
  return nullptr;
}

// "a, b or c".
std::string wordList(const options::Option& option) {
  std::string list;
  for (std::size_t i = 0; i < option.words.size() && !option.words[i].empty(); ++i) {
    // The words end at the first empty one or at the end of the array, so the last word is the one
    // with either of these after it; it alone gets " or " before it.
    bool last = i + 1 == option.words.size() || option.words[i + 1].empty();
    list += i == 0 ? "" : last ? " or " : ", ";
    list += option.words[i];
  }
  return list;
}

// A value outside its option's kind, or empty when it fits.
std::string valueProblem(const options::Option& option, std::string_view value) {
  switch (option.kind) {
    case options::Kind::Switch:
      return value == "on" || value == "off" ? "" : "must be on or off";
    case options::Kind::Word:
      // An empty value needs its own test because unused places in the words are empty and would
      // match it.
      return std::ranges::find(option.words, value) != option.words.end() && !value.empty()
                 ? ""
                 : "must be " + wordList(option);
    case options::Kind::Seconds:
      return seconds(option, value)
                 ? ""
                 : "must be whole seconds from " + std::to_string(option.minimum) + " to " +
                       std::to_string(option.maximum);
    case options::Kind::Pins: {
      std::vector<KeyPin> pins;
      // The pins read here are thrown away, since only the verdict matters; tlsFromSection reads
      // the same text again when a server needs them.
      std::optional<int> badEntry = readPinList(value, pins);
      return badEntry ? "entry " + std::to_string(*badEntry) + " is not sha256// and 44 characters"
                      : "";
    }
    case options::Kind::Thumbprint:
      return readThumbprint(value) ? "" : "must be a SHA-1 thumbprint: 40 hex digits";
    // A path is not judged by its text: any value passes.
    case options::Kind::Path:
      break;
  }
  return "";
}

// What a header says: relay is set, or server is filled in, or problem holds text. Parser::section
// looks at problem first, so the other members count only when it is empty.
struct SectionName {
  bool relay = false;
  ServerSection server;
  std::string problem;
};

SectionName readSectionName(std::string_view header) {
  SectionName name;
  std::string lower = asciiLowered(header);
  if (lower == "relay") {
    name.relay = true;
  } else if (lower.starts_with("server") && header.size() > 6 && isBlank(header[6])) {
    // The entry's spelling is kept beside its parsed form because sourceOf reports it. The blank
    // required after the six letters of "server" makes "[serverx]" an unknown section, and so is a
    // bare "[server]".
    name.server.text = trimmed(header.substr(6));
    std::variant<ServerName, std::string> entry = readServerEntry(name.server.text);
    if (auto* problem = std::get_if<std::string>(&entry))
      name.problem = std::move(*problem);
    else
      name.server.entry = std::get<ServerName>(entry);
  } else {
    name.problem = "unknown section [" + std::string(header) + "]";
  }
  return name;
}

// Takes a settings text line by line and builds a SettingsFile. Lines must come in order, since a
// key belongs to the last section opened. After the last one call finish, and take only when no
// step gave a problem.
class Parser {
 public:
  // Returns the problem without its line number, which the caller adds. The text must be trimmed
  // already, because its first character decides whether it is a comment, a header or a key.
  std::optional<std::string> line(std::string_view text, int number) {
    if (text.empty() || text.front() == ';' || text.front() == '#') return std::nullopt;
    if (text.front() == '[') return section(text, number);
    // The first "=" splits the line, so a value may hold more of them, as the Base64 text of a pin
    // does at its end.
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
      return "neither a [section], a key = value line nor a comment";
    return key(asciiLowered(trimmed(text.substr(0, equals))), trimmed(text.substr(equals + 1)),
               number);
  }

  // The rules between keys of one section.
  std::optional<SettingsError> finish() const {
    // This waits until all lines are read because tls and tls-pin may stand in either order within
    // a section. Relay's section is checked first, then the servers in file order, and the first
    // mistake is the one reported.
    std::optional<SettingsError> error = checkTlsPair(file_.relay);
    for (const ServerSection& server : file_.servers)
      if (!error) error = checkTlsPair(server.keys);
    return error;
  }

  // Moves the file out, so this comes last: the parser's own copy is not to be used afterwards.
  SettingsFile take() { return std::move(file_); }

 private:
  std::optional<std::string> section(std::string_view text, int number) {
    // The header ends at the line's last "]", so that an IPv6 address can stand in it.
    if (text.size() < 2 || text.back() != ']') return "a section header lacks its closing ]";
    SectionName name = readSectionName(trimmed(text.substr(1, text.size() - 2)));
    if (!name.problem.empty()) return name.problem;
    if (name.relay) {
      // Line numbers start at 1, so 0 means that no [relay] has been opened. A second one is
      // refused rather than merged with the first.
      if (relayLine_ > 0)
        return "this section stands already at line " + std::to_string(relayLine_);
      relayLine_ = number;
      current_ = &file_.relay;
      inServer_ = false;
    } else {
      // "shop:1" and "shop" may both have a section, because entriesCollide compares ports first;
      // "shop" and "SHOP." may not.
      for (const ServerSection& earlier : file_.servers)
        if (entriesCollide(earlier.entry, name.server.entry))
          return "names the same server as the section at line " + std::to_string(earlier.line);
      name.server.line = number;
      file_.servers.push_back(std::move(name.server));
      // The pointer is taken after push_back, which may move the earlier sections to new memory,
      // and it must point into file_, not at the local name.
      current_ = &file_.servers.back().keys;
      inServer_ = true;
    }
    return std::nullopt;
  }

  std::optional<std::string> key(const std::string& key, std::string_view value, int number) {
    if (current_ == nullptr) return "a key before any [section]";
    const options::Option* option = optionForKey(key);
    if (option == nullptr) return "unknown key " + key;
    // Run options are chosen once for the whole run, from the policy, the environment and [relay];
    // chooseRunOptions does not look at server sections, so a value here would have no effect.
    if (inServer_ && option->scope == options::Scope::Run)
      return key + " is an option of the run: it belongs in [relay]";
    if (current_->contains(key))
      return key + " stands already at line " + std::to_string(current_->at(key).line);
    // Pins keep their letter case because Base64 distinguishes it. Other values are lowered before
    // they are judged and stored, so "ON" is accepted and later code can compare with "on"
    // directly.
    std::string text =
        option->key == options::TlsPin.key ? std::string(value) : asciiLowered(value);
    std::string problem = valueProblem(*option, text);
    if (!problem.empty()) return key + " " + problem;
    current_->emplace(key, SettingValue{std::move(text), number});
    return std::nullopt;
  }

  // Both keys must stand in one section because a server's pins are read from the very section
  // that decided its tls. Pins without tls = pin are refused too, since nothing would use them.
  static std::optional<SettingsError> checkTlsPair(const SettingKeys& keys) {
    auto tls = keys.find(options::Tls.key);
    auto pin = keys.find(options::TlsPin.key);
    bool pinMode = tls != keys.end() && tls->second.text == "pin";
    if (pinMode && pin == keys.end())
      return SettingsError{"", tls->second.line, "tls = pin needs tls-pin in the same section"};
    if (!pinMode && pin != keys.end())
      return SettingsError{"", pin->second.line, "tls-pin needs tls = pin in the same section"};
    return std::nullopt;
  }

  SettingsFile file_;
  SettingKeys* current_ = nullptr;  // the last section opened; the next push_back resets it
  bool inServer_ = false;
  int relayLine_ = 0;
};

int lineOfOffset(std::string_view text, std::size_t offset) {
  int line = 1, number = 0;
  for (std::string_view each : splitCommandLines(text)) {
    ++number;
    if (static_cast<std::size_t>(each.data() - text.data()) <= offset) line = number;
  }
  return line;
}

// Where a server's key is decided: a section's (or a policy entry's) value, or the environment.
struct Decider {
  const ServerSection* section = nullptr;  // none for [relay] and Relay
  // The whole section around the value, so that tlsFromSection can find the pins beside it. These
  // pointers look into the SettingsFile given to decider and are good only while it stays alive
  // and unchanged.
  const SettingKeys* keys = nullptr;
  const SettingValue* value = nullptr;
  bool environment = false;
  bool policy = false;
};

// No two sections of one kind name one server, so the first that names it is the only one.
Decider serverSectionValue(const SettingsFile& file, const ServerName& server, std::string_view key,
                           bool withPort) {
  // A matching section without the key does not end the search, so each key is settled on its own:
  // for shop:1, tls may come from [server shop:1] and the timeout from [server shop].
  for (const ServerSection& section : file.servers) {
    if ((section.entry.port != 0) != withPort || !entryNames(section.entry, server)) continue;
    auto found = section.keys.find(key);
    if (found != section.keys.end()) return {&section, &section.keys, &found->second};
  }
  return {};
}

// The policy's most specific entry, then the file's most specific place: HOST:PORT, HOST,
// Relay; [server HOST:PORT], [server HOST], the environment, [relay]; nothing found leaves the
// default.
Decider decider(const SettingsFile& file, const SettingsFile& policy, const ServerName& server,
                std::string_view key, bool environmentSet) {
  for (bool withPort : {true, false}) {
    Decider found = serverSectionValue(policy, server, key, withPort);
    if (found.value != nullptr) return {found.section, found.keys, found.value, false, true};
  }
  if (auto relay = policy.relay.find(key); relay != policy.relay.end())
    return {nullptr, &policy.relay, &relay->second, false, true};
  for (bool withPort : {true, false}) {
    Decider found = serverSectionValue(file, server, key, withPort);
    if (found.value != nullptr) return found;
  }
  // The environment stands above [relay] but below any server section that holds the key, so a
  // variable meant for all servers does not undo a value written for one of them.
  if (environmentSet) return {.environment = true};
  auto relay = file.relay.find(key);
  if (relay != file.relay.end()) return {nullptr, &file.relay, &relay->second};
  return {};
}

// Policy is tested first because a policy decision carries a value as well and would otherwise
// pass for one from the file. Its line is given as 0, since its lines exist only in the text that
// PolicyText builds.
ValueSource sourceOf(const Decider& decider) {
  std::string entry = decider.section != nullptr ? decider.section->text : "";
  if (decider.policy) return {ValueSource::Kind::Policy, 0, std::move(entry)};
  if (decider.environment) return {ValueSource::Kind::Environment};
  if (decider.value != nullptr)
    return {ValueSource::Kind::File, decider.value->line, std::move(entry)};
  return {};
}

// Where a line of the policy's text came from.
struct PolicyOrigin {
  std::string path;
  // Empty for the [relay] header, which parse writes without a registry value behind it; the error
  // text then names the key alone.
  std::string value;
};

// The policy in the file's terms, gathered and then judged by the file's own grammar.
class PolicyText {
 public:
  // The list belongs to the caller and is appended to while keys are added, so it must outlive
  // this object.
  explicit PolicyText(std::vector<std::string>& ignored) : ignored_(ignored) {}

  // Takes the root key, whose values are relay's, or a subkey named after a server option, whose
  // values are a list by server. A subkey with another name is noted as ignored and is no error.
  // The first bad value ends the reading.
  std::optional<SettingsError> add(const platform::PolicyKey& key, bool& besideRelay) {
    std::string path = std::string(platform::PolicyRoot);
    if (!key.name.empty()) path += "\\" + key.name;
    for (const std::string& below : key.subkeys) ignored_.push_back(path + "\\" + below);
    const options::Option* list = key.name.empty() ? nullptr : optionForKey(asciiLowered(key.name));
    if (!key.name.empty() && (list == nullptr || list->scope != options::Scope::Server)) {
      ignored_.push_back(path);
      return std::nullopt;
    }
    for (const platform::PolicyValue& value : key.values) {
      std::optional<SettingsError> error =
          list ? addEntry(*list, path, value) : addRelayValue(path, value, besideRelay);
      if (error) return error;
    }
    return std::nullopt;
  }

  // Relay's values as [relay], then each entry as a [server ENTRY] section holding its values
  // from every list; a mistake names its registry key and value.
  std::optional<SettingsError> parse(SettingsFile& policy) const {
    std::string text;
    std::vector<PolicyOrigin> origins;  // by line, from 1
    auto line = [&](std::string each, const PolicyOrigin& origin) {
      text += each + "\n";
      origins.push_back(origin);
    };
    line("[relay]", {std::string(platform::PolicyRoot), ""});
    for (const auto& [each, origin] : relay_) line(each, origin);
    for (const Entry& entry : entries_) {
      // The header has no registry value of its own, so a problem with it is reported against the
      // entry's first value. There is one, because addEntry creates an entry together with its
      // first line.
      line("[server " + entry.text + "]", entry.keys.front().second);
      for (const auto& [each, origin] : entry.keys) line(each, origin);
    }
    SettingsParse parse = parseSettings(text);
    if (!parse.error) {
      policy = std::move(parse.file);
      return std::nullopt;
    }
    const PolicyOrigin& origin = origins.at(std::max(parse.error->line, 1) - 1);
    std::string what = parse.error->what;
    if (!origin.value.empty()) what = "value " + origin.value + ": " + what;
    return SettingsError{origin.path, 0, what};
  }

 private:
  using Lines = std::vector<std::pair<std::string, PolicyOrigin>>;
  struct Entry {
    ServerName name;
    std::string text;
    Lines keys;
  };

  static std::optional<std::string> unusable(const platform::PolicyValue& value) {
    if (!value.string) return " is not a string (REG_SZ)";
    // A break inside a value would add lines to the text that parse builds: the origins would no
    // longer match their lines, and the value could bring in keys or sections of its own.
    if (value.text.find_first_of("\r\n") != std::string::npos) return " holds a line break";
    return std::nullopt;
  }

  std::optional<SettingsError> addRelayValue(const std::string& path,
                                             const platform::PolicyValue& value,
                                             bool& besideRelay) {
    std::string name = asciiLowered(value.name);
    const options::Option* option = optionForKey(name);
    bool settingsValue = name == SettingsPolicyKey;
    // Names that mean nothing here are noted, not refused, and this comes before the check of the
    // value, so an unknown value of another registry type does not fail the policy.
    if (!settingsValue && (option == nullptr || option->scope == options::Scope::EnvironmentOnly)) {
      ignored_.push_back(path + " value " + value.name);
      return std::nullopt;
    }
    std::string where = "value " + value.name;
    if (std::optional<std::string> problem = unusable(value))
      return SettingsError{path, 0, where + *problem};
    if (settingsValue) {
      // This value accepts a single word, in any letter case. It sets a flag and adds no line to
      // the text, because it governs which file is read and is no key of [relay].
      if (asciiLowered(trimmed(value.text)) != SettingsBesideRelay)
        return SettingsError{path, 0, where + " must be " + std::string(SettingsBesideRelay)};
      besideRelay = true;
      return std::nullopt;
    }
    relay_.emplace_back(name + " = " + value.text, PolicyOrigin{path, value.name});
    return std::nullopt;
  }

  // One value of a per-server list: named by its entry, holding the option's value.
  std::optional<SettingsError> addEntry(const options::Option& option, const std::string& path,
                                        const platform::PolicyValue& value) {
    std::string where = "value " + value.name;
    if (std::optional<std::string> problem = unusable(value))
      return SettingsError{path, 0, where + *problem};
    std::variant<ServerName, std::string> read = readServerEntry(value.name);
    if (auto* problem = std::get_if<std::string>(&read))
      return SettingsError{path, 0, where + ": " + *problem};
    const ServerName& name = std::get<ServerName>(read);
    PolicyOrigin origin{path, value.name};
    std::string line = std::string(option.key) + " = " + value.text;
    for (Entry& entry : entries_) {
      if (!entriesCollide(entry.name, name)) continue;
      bool sameList =
          std::ranges::any_of(entry.keys, [&](const auto& key) { return key.second.path == path; });
      if (!(entry.name == name) || sameList)
        return SettingsError{path, 0,
                             where + ": names the same server as value " +
                                 entry.keys.front().second.value + " of " +
                                 entry.keys.front().second.path};
      entry.keys.emplace_back(std::move(line), std::move(origin));
      return std::nullopt;
    }
    entries_.push_back({name, value.name, {{std::move(line), std::move(origin)}}});
    return std::nullopt;
  }

  std::vector<std::string>& ignored_;
  Lines relay_;
  std::vector<Entry> entries_;
};

std::optional<SettingsError> readPolicy(const platform::PolicyRead& read, SettingsFile& policy,
                                        bool& besideRelay, std::vector<std::string>& ignored) {
  // A policy that could not be read in full is not applied in part: the error is returned before
  // any key is looked at.
  if (const std::optional<platform::PolicyProblem>& problem = read.problem)
    return SettingsError{
        problem->path, 0,
        (problem->value.empty() ? "cannot be read: "
                                : "value " + problem->value + " cannot be read: ") +
            problem->text,
        problem->code};
  PolicyText text(ignored);
  for (const platform::PolicyKey& key : read.keys)
    if (std::optional<SettingsError> error = text.add(key, besideRelay)) return error;
  return text.parse(policy);
}

// Any word other than the machine store's gives the user store, so callers pass words that
// valueProblem has accepted.
platform::CertificateStore storeOf(std::string_view word) {
  return word == wordOf(platform::CertificateStore::Machine) ? platform::CertificateStore::Machine
                                                             : platform::CertificateStore::User;
}

TlsSettings tlsFromSection(const SettingKeys& keys, const SettingValue& tls) {
  TlsSettings settings;
  // The comparison needs lower-case text, which Parser::key has stored. If no word matched, the
  // mode would keep its default.
  for (TlsMode mode : {TlsMode::Off, TlsMode::Roots, TlsMode::Pin})
    if (tls.text == wordOf(mode)) settings.mode = mode;
  // The pair was checked when the file was read; a pin mode without pins would refuse every
  // server all the same.
  auto pins = keys.find(options::TlsPin.key);
  if (settings.mode == TlsMode::Pin && pins != keys.end())
    readPinList(pins->second.text, settings.pins);
  return settings;
}

}  // namespace

std::string sourceText(ValueSource source) {
  switch (source.kind) {
    case ValueSource::Kind::Environment:
      return "env";
    case ValueSource::Kind::File:
      return "file:" + std::to_string(source.line);
    case ValueSource::Kind::Policy:
      return "policy";
    case ValueSource::Kind::Default:
      break;
  }
  return "default";
}

SettingsParse parseSettings(std::string_view text) {
  SettingsParse parse;
  if (text.starts_with(Utf8Bom)) text.remove_prefix(Utf8Bom.size());
  // The whole text is checked before any line is parsed, so a bad byte near the end is reported
  // even if an earlier line has a mistake of its own.
  if (std::optional<std::size_t> bad = firstBadUtf8(text)) {
    parse.error = SettingsError{"", lineOfOffset(text, *bad), "the text is not UTF-8"};
    return parse;
  }
  Parser parser;
  int number = 0;
  // Lines end as the command file's do: a lone CR too, which Notepad keeps and shows as a line
  // end, so that an administrator reads the file as the relay does.
  for (std::string_view line : splitCommandLines(text)) {
    // Blank and comment lines are counted too, so the number is the one an editor shows.
    ++number;
    if (std::optional<std::string> problem = parser.line(trimmed(line), number)) {
      parse.error = SettingsError{"", number, std::move(*problem)};
      return parse;
    }
  }
  parse.error = parser.finish();
  // A refused file leaves nothing half-read for anyone to judge by.
  if (!parse.error) parse.file = parser.take();
  return parse;
}

// Policy wins over the environment, and the environment over [relay]. A switch found in none of
// them keeps the default that RunOptions gives it.
RunOptions chooseRunOptions(const Environment& environment, const SettingKeys& relay,
                            const SettingKeys& policy) {
  RunOptions run;
  for (const options::Option& option : options::All) {
    if (option.scope != options::Scope::Run) continue;
    Switch& chosen = run.switches[options::runSwitchIndex(option)];
    if (auto locked = policy.find(option.key); locked != policy.end()) {
      chosen = {locked->second.text == "on", {ValueSource::Kind::Policy}};
    } else if (std::optional<std::string> value = environment(option.name)) {
      // Any value other than "1" turns the switch off but still counts as the environment's
      // choice, so "0" overrides an "on" in [relay].
      chosen = {*value == "1", {ValueSource::Kind::Environment}};
    } else if (auto found = relay.find(option.key); found != relay.end()) {
      chosen = {found->second.text == "on", {ValueSource::Kind::File, found->second.line}};
    }
  }
  return run;
}

// Each option is decided separately and may come from a different place. For each, at most one of
// environment and value is set, so the two ifs exclude each other; with neither, the default in
// ServerOptions stays.
ServerOptions chooseServerOptions(const ServerEnvironment& environment, const SettingsFile& file,
                                  std::string_view host, std::optional<int> port,
                                  const SettingsFile& policy) {
  ServerOptions chosen;
  ServerName server = commandServer(host, port);
  // Only tls is looked up by place; its pins come along from the same section or the same
  // environment settings. Looking up tls-pin by itself could join one section's mode with
  // another's pins.
  Decider tls = decider(file, policy, server, options::Tls.key, environment.tlsSet);
  if (tls.environment) chosen.tls = environment.tls.settings;
  if (tls.value != nullptr) chosen.tls = tlsFromSection(*tls.keys, *tls.value);
  chosen.tlsSource = sourceOf(tls);

  Decider timeout = decider(file, policy, server, options::ConnectTimeout.key,
                            environment.connectTimeoutS.has_value());
  if (timeout.environment) chosen.connectTimeoutS = environment.connectTimeoutS.value_or(0);
  if (timeout.value != nullptr)
    chosen.connectTimeoutS = seconds(options::ConnectTimeout, timeout.value->text).value_or(0);
  chosen.connectTimeoutSource = sourceOf(timeout);

  Decider certificate = decider(file, policy, server, options::ClientCertificate.key,
                                environment.clientCertificate.has_value());
  std::optional<platform::Thumbprint> thumbprint =
      certificate.environment ? environment.clientCertificate
      : certificate.value     ? readThumbprint(certificate.value->text)
                              : std::nullopt;
  // The store matters only once a certificate is chosen. It is looked up on its own, so a
  // thumbprint from the environment can go with a store from a server section.
  if (thumbprint) {
    Decider store = decider(file, policy, server, options::ClientCertificateStore.key,
                            environment.clientCertificateStore.has_value());
    platform::ClientCertificateChoice choice{*thumbprint};
    // The dereference relies on decider reporting the environment only when this optional was
    // passed to it as set.
    if (store.environment) choice.store = *environment.clientCertificateStore;
    if (store.value != nullptr) choice.store = storeOf(store.value->text);
    chosen.clientCertificate = choice;
  }
  chosen.clientCertificateSource = sourceOf(certificate);
  return chosen;
}

bool sectionNamesServer(const ServerSection& section, std::string_view host,
                        std::optional<int> port) {
  return entryNames(section.entry, commandServer(host, port));
}

// Settings that failed turn the trace on, even though nobody asked for it, unless the environment
// or the policy has decided the switch: an explicit "off" there holds.
bool traceWanted(const Settings& settings) {
  const Switch& trace = settings.run[options::Trace];
  ValueSource::Kind from = trace.source.kind;
  return trace.on || (settings.error && from != ValueSource::Kind::Environment &&
                      from != ValueSource::Kind::Policy);
}

// Only works out where the file would be; whether it exists is left to readSettings. With a
// relayPath the place is derived from that path, not from the running program.
SettingsPlace settingsPlace(platform::System& system, const std::optional<std::string>& relayPath) {
  SettingsPlace place;
  if (std::optional<std::string> named = system.environmentVariable(options::Settings.name))
    place.named = platform::pathFromEnvironment(*named);
  if (relayPath) {
    // The relay's exe, or its folder ("C:\Plomir", as support writes it).
    std::string folder = relayPath->substr(0, relayPath->find_last_of("/\\") + 1);
    if (system.pathKind(*relayPath) == platform::PathKind::Folder) {
      folder = *relayPath;
      if (!folder.ends_with('/') && !folder.ends_with('\\')) folder += system.pathStyle().separator;
    }
    place.besideProgram = folder + std::string(options::SettingsFileName);
    return place;
  }
  platform::BesideProgram beside = system.fileBesideProgram(options::SettingsFileName);
  place.besideProgram = beside.path;
  place.besideProgramUnnameable = beside.unnameable;
  return place;
}

// Work goes on after an error so that the run's switches are still chosen from the environment and
// the policy; the file, however, is read only while there is none. Callers must look at error
// before relying on the sections.
Settings readSettings(platform::System& system, const SettingsPlace& place, platform::Clock& clock,
                      platform::BusyWait wait) {
  Environment environment = [&system](std::string_view name) {
    return system.environmentVariable(name);
  };
  platform::PolicyRead policy = system.machinePolicy();
  Settings settings;
  auto fail = [&](std::string where, int line, std::string what) {
    settings.error = SettingsError{std::move(where), line, std::move(what)};
  };
  bool besideRelay = false;
  settings.error = readPolicy(policy, settings.policy, besideRelay, settings.policyIgnored);
  settings.besideRelayOnly = besideRelay;
  settings.namedIgnored = besideRelay && place.named.has_value();
  std::optional<std::string> tls = environment(options::Tls.name);
  std::optional<std::string> pins = environment(options::TlsPin.name);
  settings.environment.tls = readTlsSettings(tls, pins);
  // Either variable alone counts as set, so the environment's pair is taken whole and a missing
  // half is not filled in from [relay].
  settings.environment.tlsSet = tls || pins;
  // A server's value the environment sets must be well formed, whichever server it would reach.
  for (const options::Option* option :
       {&options::ConnectTimeout, &options::ClientCertificate, &options::ClientCertificateStore}) {
    std::optional<std::string> value = environment(option->name);
    if (!value) continue;
    // Words are lowered as the file's values are. The thumbprint and the seconds go to their
    // readers as written.
    std::string text = option->kind == options::Kind::Word ? asciiLowered(*value) : *value;
    std::string problem = valueProblem(*option, text);
    if (!problem.empty()) {
      // An earlier error, such as one from the policy, is kept. The loop goes on either way, so
      // the remaining variables are still read, and a malformed one stays unset.
      if (!settings.error) fail(std::string(option->name), 0, problem);
      continue;
    }
    if (option == &options::ConnectTimeout)
      settings.environment.connectTimeoutS = seconds(*option, text);
    else if (option == &options::ClientCertificate)
      settings.environment.clientCertificate = readThumbprint(text);
    else
      settings.environment.clientCertificateStore = storeOf(text);
  }

  // The policy may lock the file beside the relay against PLOMIR_SETTINGS.
  std::optional<std::string> named = settings.namedIgnored ? std::nullopt : place.named;
  // A name ignored because of the policy must not be reported as missing or empty either, so the
  // checks below test this local named and not place.named.
  std::string path = named ? *named : place.besideProgram;
  if (!settings.error && named && named->empty())
    fail(std::string(options::Settings.name), 0,
         "is empty, or names a file the system's code page cannot hold");
  if (!settings.error && !named && place.besideProgramUnnameable)
    fail(std::string(options::SettingsFileName), 0,
         "the relay's folder cannot be named in the system's code page; name the file with " +
             std::string(options::Settings.name));
  if (!settings.error && !path.empty()) {
    platform::PathKind kind = system.pathKind(path);
    // A file asked for by name must exist. The one beside the relay may be missing, and then the
    // policy, the environment and the defaults decide.
    if (kind == platform::PathKind::Missing && named)
      fail(path, 0, "the file named by " + std::string(options::Settings.name) + " does not exist");
    if (kind != platform::PathKind::Missing) {
      // Set before the read, so a file that cannot be read or is refused is still known as the one
      // in use.
      settings.file = path;
      platform::FileBytes read = system.readWhole(path, clock, wait);
      if (read.result != platform::OpenResult::Opened) {
        fail(path, 0, "cannot be read: " + read.failure);
      } else {
        SettingsParse parse = parseSettings(read.bytes);
        if (parse.error)
          fail(path, parse.error->line, std::move(parse.error->what));
        else
          settings.sections = std::move(parse.file);
      }
    }
  }
  // If the file was refused or not reached, sections.relay is empty here, so no switch can come
  // from a half-read file.
  settings.run = chooseRunOptions(environment, settings.sections.relay, settings.policy.relay);
  return settings;
}

}  // namespace plomir
