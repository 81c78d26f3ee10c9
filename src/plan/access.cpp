/*
 * Reads access lists written in SDDL, judges which accounts besides the running one they let in,
 * and produces the recommended lists. The Grant tables are the source of those lists: sddlOf
 * writes them as SDDL and icaclsOf as Windows commands. judgeAccess works on what readSddl returns
 * and drops entries that the role's recommended list already holds, which recommended() finds by
 * reading that same SDDL back. privateFileOf joins both halves, pairing a list for a new file with
 * a check of an existing one.
 */
#include "src/plan/access.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <utility>

namespace plomir {
namespace {

constexpr std::string_view CreatorOwnerSid = "S-1-3-0";
constexpr std::string_view OwnerRightsSid = "S-1-3-4";

constexpr std::uint32_t GenericAll = 0x10000000, GenericWrite = 0x40000000,
                        GenericRead = 0x80000000;
// Write data (add a file), append (add a folder), write extended attributes, delete a child,
// write attributes, delete, change permissions, take ownership; or generic write or all.
constexpr std::uint32_t WriteRights =
    0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 | GenericWrite | GenericAll;
// Reading attributes or passing through does not count as reading: FX, 0x1200A0, has no bit of
// either set, while FR, 0x120089, has 0x1.
constexpr std::uint32_t ReadRights = 0x1 | GenericRead | GenericAll;  // read data

// SDDL's two-letter names of accounts and rights, as the system writes them.
constexpr std::pair<std::string_view, std::string_view> Aliases[] = {
    {"SY", SystemSid},      {"BA", AdminsSid},       {"BU", UsersSid},       {"AU", "S-1-5-11"},
    {"WD", "S-1-1-0"},      {"CO", CreatorOwnerSid}, {"OW", OwnerRightsSid}, {"AN", "S-1-5-7"},
    {"IU", "S-1-5-4"},      {"NU", "S-1-5-2"},       {"NS", "S-1-5-20"},     {"LS", "S-1-5-19"},
    {"BG", "S-1-5-32-546"}, {"PU", "S-1-5-32-547"},  {"AC", "S-1-15-2-1"},   {"CG", "S-1-3-1"},
};
// Rights are kept apart from the accounts above because names overlap: WD is everyone as an
// account but "change permissions" as a right. The field an entry has it in decides which table
// applies.
constexpr std::pair<std::string_view, std::uint32_t> RightNames[] = {
    {"GA", GenericAll}, {"GR", GenericRead}, {"GW", GenericWrite}, {"GX", 0x20000000},
    {"RC", 0x20000},    {"SD", 0x10000},     {"WD", 0x40000},      {"WO", 0x80000},
    {"RP", 0x10},       {"WP", 0x20},        {"CC", 0x1},          {"DC", 0x2},
    {"LC", 0x4},        {"SW", 0x8},         {"LO", 0x80},         {"DT", 0x40},
    {"CR", 0x100},      {"FA", 0x1F01FF},    {"FR", 0x120089},     {"FW", 0x120116},
    {"FX", 0x1200A0},
};

// Text that matches no alias comes back unchanged. That is how full SIDs pass through, and an
// unknown alias then counts as one more account.
std::string sidOf(std::string_view text) {
  for (auto [alias, sid] : Aliases)
    if (text == alias) return std::string(sid);
  return std::string(text);
}

std::optional<std::uint32_t> hexRights(std::string_view digits) {
  // Eight hex digits fill 32 bits exactly, so the shifts below cannot push a digit out.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::optional<std::uint32_t> rightsOf(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) return hexRights(text.substr(2));
  // Names come in pairs of letters without separators, so SDGXGWGR is read as SD, GX, GW and GR
  // and gives 0xE0010000. One unknown pair rejects the whole field, since dropping it would
  // understate the rights.
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t at = 0; at < text.size(); at += 2) {
    auto known = std::find_if(std::begin(RightNames), std::end(RightNames),
                              [&](const auto& name) { return name.first == text.substr(at, 2); });
    if (known == std::end(RightNames)) return std::nullopt;
    value |= known->second;
  }
  return value;
}

// "A;OICIID;FA;;;SY": an allow entry, none for another type; false when malformed.
bool readEntry(std::string_view text, std::optional<AccessEntry>& entry) {
  std::array<std::string_view, 6> fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The sixth field takes all that is left, and the five before it must each end in a semicolon.
    std::size_t end = i + 1 == fields.size() ? text.size() : text.find(';');
    if (end == std::string_view::npos) return false;
    fields[i] = text.substr(0, end);
    // For the last field end + 1 lies past the end of the text, and remove_prefix must not be
    // given more than its size.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  // Returning true with entry still empty tells readSddl to pass over this type and go on; its
  // other fields are not checked.
  if (fields[0] != "A") return true;
  std::optional<std::uint32_t> rights = rightsOf(fields[2]);
  if (!rights || fields[5].empty()) return false;
  entry = AccessEntry{sidOf(fields[5]), *rights, false, false};
  // Flags must be compared pair by pair: a plain search for IO would find it across the border of
  // the two flags in CIOI.
  for (std::size_t at = 0; at + 1 < fields[1].size(); at += 2) {
    std::string_view flag = fields[1].substr(at, 2);
    entry->inherited |= flag == "ID";
    entry->inheritOnly |= flag == "IO";
  }
  return true;
}

// One entry of a recommended list: its account, SDDL inheritance flags and rights, and the same
// grant as icacls writes it.
struct Grant {
  // The views own nothing, so the text behind them must outlive the Grant; privateFileSddl relies
  // on this only until sddlOf has copied it.
  std::string_view sid;
  std::string_view flags;
  std::uint32_t rights;
  // Nothing derives this from flags and rights, so a change to either must be made here too, or
  // the commands and the SDDL will grant different things.
  std::string_view icacls;
};

constexpr Grant SystemFull{SystemSid, "OICI", 0x1F01FF, "(OI)(CI)F"};
constexpr Grant AdminsFull{AdminsSid, "OICI", 0x1F01FF, "(OI)(CI)F"};
// Users may read and pass through, never write.
constexpr Grant ParentGrants[] = {
    SystemFull, AdminsFull, {UsersSid, "OICI", 0x1200A9, "(OI)(CI)RX"}};
// A drop box: users may add files and pass through, nothing else; each file's creator gets full
// control of it, and no one else but SYSTEM and Administrators.
constexpr Grant IntegrationGrants[] = {SystemFull,
                                       AdminsFull,
                                       {CreatorOwnerSid, "OICIIO", 0x1F01FF, "(OI)(CI)(IO)F"},
                                       {UsersSid, "", 0x1000A2, "(S,RA,X,WD)"}};
// Every run appends to the day's one log file, so users change files that others made.
constexpr Grant LogGrants[] = {SystemFull, AdminsFull, {UsersSid, "OICI", 0x1301BF, "(OI)(CI)M"}};
// What a user's file inherits from the drop box, besides its creator's own entry.
constexpr Grant UserFileGrants[] = {{SystemSid, "", 0x1F01FF, "F"}, {AdminsSid, "", 0x1F01FF, "F"}};

// Windows' own list of a system drive's root, client and server editions together.
constexpr std::string_view DriveRootDefault =
    "D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)"
    "(A;;LC;;;AU)(A;OICIIO;GA;;;CO)(A;CI;LC;;;BU)(A;CIIO;DC;;;BU)";

// The P in the prefix protects the list from inheriting entries of the parent folder. The users'
// entry of ParentGrants becomes "(A;OICI;0x1200a9;;;" followed by the SID and a closing
// parenthesis, a form that readEntry accepts.
std::string sddlOf(std::span<const Grant> grants) {
  std::string sddl = "D:PAI";
  for (const Grant& grant : grants) {
    char rights[16];
    std::snprintf(rights, sizeof rights, "0x%x", static_cast<unsigned>(grant.rights));
    sddl.append("(A;").append(grant.flags).append(";").append(rights).append(";;;");
    sddl.append(grant.sid).append(")");
  }
  return sddl;
}

std::string icaclsOf(const std::string& folder, std::span<const Grant> grants) {
  // The first switch removes inherited entries and the second replaces explicit grants of the
  // named accounts instead of adding to them. The asterisk before each SID makes icacls take it as
  // a number, so the command does not depend on account names, which vary with the system's
  // language.
  std::string command = "icacls \"" + folder + "\" /inheritance:r /grant:r";
  for (const Grant& grant : grants)
    command.append(" *").append(grant.sid).append(":").append(grant.icacls);
  return command;
}

// Whether the role's recommended list holds this entry, with at least its rights.
bool recommended(const AccessEntry& entry, AccessRole role) {
  // The role's numeric value is the index, so the order must follow AccessRole, and a new role
  // needs its own element here. The lists are parsed once, on first use.
  static const std::array<std::optional<AccessList>, 5> Lists = {
      readSddl(recommendedSddl(AccessRole::DriveRoot)),
      readSddl(recommendedSddl(AccessRole::Parent)),
      readSddl(recommendedSddl(AccessRole::PerUserIntegration)),
      readSddl(recommendedSddl(AccessRole::LogFolder)),
      readSddl(recommendedSddl(AccessRole::UserFile))};
  const std::optional<AccessList>& list = Lists[static_cast<std::size_t>(role)];
  // Rights are compared with one held entry at a time, not with the sum of an account's entries.
  // For the log folder, users holding 0x1301BF pass, but 0x1F01FF leaves 0xC0040 over and is
  // reported.
  return list && std::any_of(list->allowed.begin(), list->allowed.end(), [&](const auto& held) {
           return held.sid == entry.sid && !held.inheritOnly && (entry.rights & ~held.rights) == 0;
         });
}

}  // namespace

std::optional<AccessList> readSddl(std::string_view sddl) {
  AccessList list;
  // The owner ends where the next part ("G:", "D:", "S:") begins.
  if (std::size_t owner = sddl.find("O:"); owner != std::string_view::npos) {
    // The next colon comes one letter after the start of its part, hence the minus one. In
    // "O:BAG:SY" it is at 5, so the owner ends before 4 and reads BA.
    std::size_t next = sddl.find(':', owner + 2);
    std::size_t end = next == std::string_view::npos ? sddl.size() : next - 1;
    list.owner = sidOf(sddl.substr(owner + 2, end - owner - 2));
  }
  std::size_t dacl = sddl.find("D:");
  if (dacl == std::string_view::npos)
    return list.owner.empty() ? std::nullopt : std::optional(list);
  std::string_view entries = sddl.substr(dacl + 2);
  // The part after "S:" concerns auditing and grants nothing, so it is cut off before the entries
  // are read.
  if (std::size_t sacl = entries.find("S:"); sacl != std::string_view::npos)
    entries = entries.substr(0, sacl);
  for (std::size_t open = entries.find('('); open != std::string_view::npos;
       open = entries.find('(', open + 1)) {
    std::size_t close = entries.find(')', open);
    if (close == std::string_view::npos) return std::nullopt;
    std::optional<AccessEntry> entry;
    // One malformed entry fails the whole list, because leaving it out could hide a grant to
    // someone else.
    if (!readEntry(entries.substr(open + 1, close - open - 1), entry)) return std::nullopt;
    if (entry) list.allowed.push_back(std::move(*entry));
  }
  return list;
}

AccessJudgement judgeAccess(const AccessList& list, std::string_view self, AccessRole role,
                            bool folder) {
  AccessJudgement judgement;
  judgement.owner = ownerClassOf(list.owner, self);
  for (const AccessEntry& entry : list.allowed) {
    // CREATOR OWNER only stands for whoever creates an object, and OWNER RIGHTS addresses the
    // owner, whom ownerClassOf has already classified above.
    if (entry.inheritOnly || entry.sid == self || entry.sid == SystemSid ||
        entry.sid == AdminsSid || entry.sid == TrustedInstallerSid || entry.sid == OwnerRightsSid ||
        entry.sid == CreatorOwnerSid)
      continue;
    // Write outranks read when an entry has both. Being able to list a folder is not noted, so
    // 0x120089 gives Read on a file and None on a folder.
    OthersAccess access = (entry.rights & WriteRights) != 0             ? OthersAccess::Write
                          : !folder && (entry.rights & ReadRights) != 0 ? OthersAccess::Read
                                                                        : OthersAccess::None;
    if (access == OthersAccess::None || recommended(entry, role)) continue;
    // The maximum relies on OthersAccess being declared from None up to Write.
    judgement.others = std::max(judgement.others, access);
    judgement.entries.push_back(entry.sid + " " + std::string(wordOf(access)) +
                                (entry.inherited ? " (inherited)" : ""));
  }
  return judgement;
}

std::string_view recommendedSddl(AccessRole role) {
  // The strings are static because the function returns views into them, which stay valid after
  // the call.
  static const std::string Parent = sddlOf(ParentGrants), Integration = sddlOf(IntegrationGrants),
                           Log = sddlOf(LogGrants), UserFile = sddlOf(UserFileGrants);
  switch (role) {
    case AccessRole::Parent:
      return Parent;
    case AccessRole::PerUserIntegration:
      return Integration;
    case AccessRole::LogFolder:
      return Log;
    case AccessRole::UserFile:
      return UserFile;
    case AccessRole::DriveRoot:
      break;
  }
  return DriveRootDefault;
}

std::string privateFileSddl(std::string_view self) {
  std::vector<Grant> grants = {{self, "", 0x1F01FF, "F"}};
  grants.insert(grants.end(), std::begin(UserFileGrants), std::end(UserFileGrants));
  return sddlOf(grants);
}

platform::PrivateFile privateFileOf(const std::string& self) {
  platform::PrivateFile file{self, privateFileSddl(self)};
  // The function object outlives this call, so it holds its own copy of self. With change set it
  // asks whether others may write, otherwise whether they have any access: a list with
  // "(A;;FR;;;BU)" answers false to the first and true to the second.
  file.othersMay = [self](const std::string& sddl, bool change) {
    std::optional<AccessList> list = readSddl(sddl);
    if (!list) return true;
    OthersAccess others = judgeAccess(*list, self, AccessRole::UserFile, false).others;
    return change ? others == OthersAccess::Write : others != OthersAccess::None;
  };
  return file;
}

std::string readOnlyFolderCommand(const std::string& folder, CommandStyle style) {
  if (style == CommandStyle::Linux)
    return "chown root:root \"" + folder + "\" && chmod 755 \"" + folder + "\"";
  return icaclsOf(folder, ParentGrants);
}

std::vector<std::string> recommendedCommands(const std::vector<std::string>& parents,
                                             const std::string& integrationFolder,
                                             const std::string& logFolder, CommandStyle style) {
  std::vector<std::string> commands;
  if (style == CommandStyle::Linux) {
    auto owned = [](const std::string& folder, const char* mode) {
      return "chown root:root \"" + folder + "\" && chmod " + mode + " \"" + folder + "\"";
    };
    // The folders come first because chown and chmod need them to exist; -p also creates missing
    // parents and accepts folders already there.
    commands.push_back("mkdir -p \"" + integrationFolder + "\" \"" + logFolder + "\"");
    for (const std::string& parent : parents) commands.push_back(owned(parent, "755"));
    // In 1733 group and others get write and pass-through without read, so they can add files but
    // not list the folder; 1777 for the logs adds reading. The leading 1 keeps users from deleting
    // each other's files.
    commands.push_back(owned(integrationFolder, "1733"));
    commands.push_back(owned(logFolder, "1777"));
    return commands;
  }
  // The test lets the commands be run again without an error from mkdir, and cmd's mkdir creates
  // missing parents, which the icacls commands after it need.
  for (const std::string& folder : {integrationFolder, logFolder})
    commands.push_back("if not exist \"" + folder + "\" mkdir \"" + folder + "\"");
  for (const std::string& parent : parents) commands.push_back(icaclsOf(parent, ParentGrants));
  commands.push_back(icaclsOf(integrationFolder, IntegrationGrants));
  commands.push_back(icaclsOf(logFolder, LogGrants));
  return commands;
}

}  // namespace plomir
