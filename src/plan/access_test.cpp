/*
 * Reads access lists written as SDDL text, judges them from the point of view of one running
 * account, and checks who owns the object, how far others get in and which entries are named. The
 * lists from recommendedSddl then serve as the reference for what repeats them: the icacls
 * commands and the installer's table are parsed back, the guide is searched, and each is compared
 * as text. These comparisons are exact, so a change of spelling, entry order or letter case in one
 * place fails here until the others follow.
 */
#include "src/plan/access.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/temp_folder.h"

namespace plomir {
namespace {

// The two accounts differ in the last number alone, so a judgement that compared only the domain
// part would take one for the other and fail the cases below.
const std::string Self = "S-1-5-21-1-2-3-1001";
const std::string Another = "S-1-5-21-1-2-3-1002";

// Windows' defaults, as the security baselines quote them, and the relay's recommended lists.
// Wine maps permissions to mode bits and sets no inherited flag, so only data shows these.
TEST(JudgeAccess, NamesWhoElseGetsInAndLetsTheRecommendedListsBe) {
  struct Case {
    const char* name;
    std::string sddl;
    AccessRole role;
    bool folder;
    OwnerClass owner;
    OthersAccess others;
    std::vector<std::string> entries;
  };
  // The entry with IO acts on children, not on the root itself, and LC on a folder is the right to
  // make subfolders in it. Judged as DriveRoot, the list must still give None and name nobody.
  const std::string root =
      "D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
      "(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)";
  // The role decides what counts: the log folder's list gives None as LogFolder but Write as
  // PerUserIntegration. In the same way Users' 0x1200a9 is named as a read on a UserFile, yet goes
  // unnamed on the client's integration folder, where only the write of S-1-5-11 is reported.
  for (const Case& c : std::vector<Case>{
           {"Windows 10/11: a folder made under C:\\",
            "O:BAG:SYD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)"
            "(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)",
            AccessRole::PerUserIntegration,
            true,
            OwnerClass::Admins,
            OthersAccess::Write,
            {"S-1-5-11 write (inherited)"}},
           {"Windows 10/11: a file in it",
            "O:" + Self +
                "D:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)"
                "(A;ID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)",
            AccessRole::UserFile,
            false,
            OwnerClass::Self,
            OthersAccess::Write,
            {"S-1-5-32-545 read (inherited)", "S-1-5-11 write (inherited)"}},
           {"Windows Server: a folder made under C:\\",
            "O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIIOID;GA;;;CO)"
            "(A;OICIID;0x1200a9;;;BU)(A;CIID;LC;;;BU)(A;CIIOID;DC;;;BU)",
            AccessRole::Parent,
            true,
            OwnerClass::Admins,
            OthersAccess::Write,
            {"S-1-5-32-545 write (inherited)"}},
           {"Windows Server: a file in it",
            "O:" + Self + "D:AI(A;ID;FA;;;" + Self +
                ")"
                "(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;ID;0x1200a9;;;BU)",
            AccessRole::UserFile,
            false,
            OwnerClass::Self,
            OthersAccess::Read,
            {"S-1-5-32-545 read (inherited)"}},
           {"the drive's root, client",
            "O:" + std::string(TrustedInstallerSid) + root,
            AccessRole::DriveRoot,
            true,
            OwnerClass::System,
            OthersAccess::None,
            {}},
           {"the drive's root, server",
            "O:" + std::string(TrustedInstallerSid) +
                "D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)"
                "(A;CI;LC;;;BU)(A;CIIO;DC;;;BU)",
            AccessRole::DriveRoot,
            true,
            OwnerClass::System,
            OthersAccess::None,
            {}},
           {"the drop box",
            "O:BA" + std::string(recommendedSddl(AccessRole::PerUserIntegration)),
            AccessRole::PerUserIntegration,
            true,
            OwnerClass::Admins,
            OthersAccess::None,
            {}},
           {"a parent as recommended",
            "O:SY" + std::string(recommendedSddl(AccessRole::Parent)),
            AccessRole::Parent,
            true,
            OwnerClass::System,
            OthersAccess::None,
            {}},
           {"the log folder as recommended",
            "O:BA" + std::string(recommendedSddl(AccessRole::LogFolder)),
            AccessRole::LogFolder,
            true,
            OwnerClass::Admins,
            OthersAccess::None,
            {}},
           {"the log folder's list on the integration folder",
            "O:BA" + std::string(recommendedSddl(AccessRole::LogFolder)),
            AccessRole::PerUserIntegration,
            true,
            OwnerClass::Admins,
            OthersAccess::Write,
            {"S-1-5-32-545 write"}},
           {"a file in the drop box",
            "O:" + Self + "D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;FA;;;" + Self + ")",
            AccessRole::UserFile,
            false,
            OwnerClass::Self,
            OthersAccess::None,
            {}},
           {"an owner-only file",
            "O:" + Self + "D:P(A;;FA;;;" + Self + ")",
            AccessRole::UserFile,
            false,
            OwnerClass::Self,
            OthersAccess::None,
            {}},
           {"Everyone: read",
            "O:" + Self + "D:(A;;FR;;;WD)",
            AccessRole::UserFile,
            false,
            OwnerClass::Self,
            OthersAccess::Read,
            {"S-1-1-0 read"}},
           {"OWNER RIGHTS",
            "O:" + Self + "D:(A;;FA;;;OW)",
            AccessRole::UserFile,
            false,
            OwnerClass::Self,
            OthersAccess::None,
            {}},
           {"a file another user made first",
            "O:" + Another + "D:(A;;FA;;;" + Another + ")",
            AccessRole::UserFile,
            false,
            OwnerClass::Other,
            OthersAccess::Write,
            {Another + " write"}},
           {"a deny entry takes nothing away from the judgement's view",
            "O:SYD:(D;;FA;;;WD)(A;;FR;;;SY)",
            AccessRole::UserFile,
            false,
            OwnerClass::System,
            OthersAccess::None,
            {}},
       }) {
    SCOPED_TRACE(c.name);
    std::optional<AccessList> list = readSddl(c.sddl);
    // Ends the whole test at an unreadable list, because the next line dereferences it; the cases
    // after it then do not run.
    ASSERT_TRUE(list);
    AccessJudgement judgement = judgeAccess(*list, Self, c.role, c.folder);
    EXPECT_EQ(judgement.owner, c.owner);
    EXPECT_EQ(judgement.others, c.others);
    // The texts must match in number and order, "(inherited)" included, and an empty vector
    // demands that nobody is named.
    EXPECT_EQ(judgement.entries, c.entries);
  }
}

// TrustedInstaller counts as System alongside SY, while AN, the anonymous logon, falls to Other
// just as Another does.
TEST(JudgeAccess, OwnersAreClassedAgainstTheRunningAccount) {
  for (auto [owner, expected] : std::vector<std::pair<std::string, OwnerClass>>{
           {Self, OwnerClass::Self},
           {"BA", OwnerClass::Admins},
           {"SY", OwnerClass::System},
           {std::string(TrustedInstallerSid), OwnerClass::System},
           {Another, OwnerClass::Other},
           {"AN", OwnerClass::Other}}) {
    // "D:" with nothing after it is a list without entries, which must still be readable. The
    // owner comes either as a two-letter alias or as a full SID.
    std::optional<AccessList> list = readSddl("O:" + owner + "D:");
    ASSERT_TRUE(list) << owner;
    EXPECT_EQ(judgeAccess(*list, Self, AccessRole::UserFile, false).owner, expected) << owner;
  }
}

// An account the system could not state is nobody's, even against an unread running account.
TEST(JudgeAccess, AnUnknownOwnerIsNeverTheRunningAccount) {
  // The two texts are equal, so a bare comparison would answer Self; an empty owner has to be
  // ruled out before the comparison.
  EXPECT_EQ(ownerClassOf("", ""), OwnerClass::Other);
}

// The user by their own SID (never CREATOR OWNER or OWNER RIGHTS, which an elevated caller
// would not match), SYSTEM and Administrators with full control; protected, so nothing the
// folder holds is inherited; nobody else.
TEST(PrivateFileList, IsTheUsersSystemsAndAdministratorsAlone) {
  std::string sddl = privateFileSddl(Self);
  // The P flag is checked on the text because the loop below looks at single entries only. The
  // text begins with the list, so it states no owner.
  EXPECT_TRUE(sddl.starts_with("D:P")) << sddl;
  std::optional<AccessList> list = readSddl(sddl);
  ASSERT_TRUE(list) << sddl;
  std::vector<std::string> holders;
  for (const AccessEntry& entry : list->allowed) {
    // 0x1F01FF is full control of a file, the mask that F stands for in the icacls table further
    // down.
    EXPECT_EQ(entry.rights, 0x1F01FFu) << entry.sid;
    // An inherit-only entry grants nothing on the object that carries it, so a holder listed that
    // way would not get into the file.
    EXPECT_FALSE(entry.inherited || entry.inheritOnly) << entry.sid;
    holders.push_back(entry.sid);
  }
  // Comparing the whole vector fixes the order and also catches a repeated holder or a fourth one.
  EXPECT_EQ(holders,
            (std::vector<std::string>{Self, std::string(SystemSid), std::string(AdminsSid)}));
  EXPECT_EQ(judgeAccess(*list, Self, AccessRole::UserFile, false).others, OthersAccess::None);
}

TEST(ReadSddl, RefusesWhatItCannotRead) {
  // In turn: an entry without its closing parenthesis, an unknown right, five fields where an
  // entry has six, a hex prefix without digits, and text with no list at all.
  for (const char* sddl :
       {"D:(A;;FA;;;SY", "D:(A;;ZZ;;;SY)", "D:(A;;FA;;SY)", "D:(A;;0x;;;SY)", "no descriptor"})
    EXPECT_FALSE(readSddl(sddl)) << sddl;
}

// The icacls grants and the SDDL lists are two spellings of one home: translated back, each
// command's grants give that folder's recommended list.
TEST(RecommendedCommands, SayWhatTheRecommendedListsSay) {
  // The last mask is the sum of its icacls letters: S 0x100000, RA 0x80, X 0x20 and WD 0x2 give
  // 0x1000a2. The digits are lower case because the result is compared as text.
  const std::map<std::string, std::string> rights = {
      {"F", "0x1f01ff"}, {"RX", "0x1200a9"}, {"M", "0x1301bf"}, {"(S,RA,X,WD)", "0x1000a2"}};
  // Each " *" opens a grant, the star telling icacls that a SID follows. "*S-1-5-18:(OI)(CI)F"
  // becomes "(A;OICI;0x1f01ff;;;S-1-5-18)". Only grants are read; the "D:PAI" in front is fixed,
  // and the switch that cuts inheritance is checked on commands[2] below.
  auto asSddl = [&](const std::string& command) {
    std::string sddl = "D:PAI";
    for (std::size_t at = command.find(" *"); at != std::string::npos;
         at = command.find(" *", at + 1)) {
      // No space follows the last grant, so find gives npos and the end of the command takes its
      // place.
      std::size_t end = std::min(command.find(' ', at + 1), command.size());
      std::string grant = command.substr(at + 2, end - at - 2);
      std::string sid = grant.substr(0, grant.find(':'));
      std::string perms = grant.substr(grant.find(':') + 1);
      std::string flags;
      // Each flag is tried once, in this order, and its four characters are cut off before the
      // next is tried. "(OI)(CI)F" leaves "F", but "(CI)(OI)F" would leave "(OI)F", which the
      // rights table does not hold.
      for (auto [icacls, letters] : {std::pair{"(OI)", "OI"}, {"(CI)", "CI"}, {"(IO)", "IO"}})
        if (perms.starts_with(icacls)) {
          flags += letters;
          perms.erase(0, 4);
        }
      // at() throws for a permission missing from the table, so a new icacls spelling fails the
      // test instead of passing unnoticed.
      sddl += "(A;" + flags + ";" + rights.at(perms) + ";;;" + sid + ")";
    }
    return sddl;
  };
  std::vector<std::string> commands =
      recommendedCommands({"C:\\Orbelanta", "C:\\Orbelanta\\Utilitarios"},
                          "C:\\Orbelanta\\Utilitarios\\Ponte\\Integracao", "C:\\Apps\\Log\\Plomir",
                          CommandStyle::Windows);
  // Must come before the indexing below, which would read past the end of a shorter vector. The
  // icacls commands take places 2 to 5: the parents, outermost first, then the integration folder
  // and the log folder.
  ASSERT_EQ(commands.size(), 6u);
  // The command prompt's mkdir also makes missing parents, so this one line is enough for the
  // folders that the icacls commands on the parents need.
  EXPECT_EQ(commands[0],
            "if not exist \"C:\\Orbelanta\\Utilitarios\\Ponte\\Integracao\" mkdir "
            "\"C:\\Orbelanta\\Utilitarios\\Ponte\\Integracao\"");
  // /inheritance:r drops the inherited entries, and /grant:r replaces what an account was
  // explicitly granted before, so running the command again does not add to it.
  EXPECT_TRUE(commands[2].starts_with("icacls \"C:\\Orbelanta\" /inheritance:r /grant:r *"));
  EXPECT_EQ(asSddl(commands[2]), recommendedSddl(AccessRole::Parent));
  EXPECT_EQ(asSddl(commands[3]), recommendedSddl(AccessRole::Parent));
  EXPECT_EQ(asSddl(commands[4]), recommendedSddl(AccessRole::PerUserIntegration));
  EXPECT_EQ(asSddl(commands[5]), recommendedSddl(AccessRole::LogFolder));
}

}  // namespace
}  // namespace plomir

namespace plomir {
namespace {

// The guide prints the same commands and lists as plomir-check, for the default folders.
TEST(RecommendedCommands, TheGuideShowsTheOneHome) {
  std::string guide = testing::readBytes(PLOMIR_SOURCE_DIR "/docs/integrators.md");
  std::size_t start = guide.find("```bat\n");
  // Without this stop, npos plus 7 would wrap round to 6 and the block would be cut from unrelated
  // text near the guide's start.
  ASSERT_NE(start, std::string::npos);
  // Seven is the length of the opening fence with its newline; the block starts at the first
  // command.
  start += 7;
  // The closing fence is left out but the newline before it stays, which matches the newline added
  // after each expected command.
  std::string block = guide.substr(start, guide.find("```", start) - start);
  std::string expected;
  for (const std::string& command : recommendedCommands(
           {"C:\\Orbelanta", "C:\\Orbelanta\\Utilitarios", "C:\\Orbelanta\\Utilitarios\\Ponte"},
           "C:\\Orbelanta\\Utilitarios\\Ponte\\Integracao", "C:\\Apps\\Log\\Plomir",
           CommandStyle::Windows))
    expected += command + "\n";
  EXPECT_EQ(block, expected);
  for (AccessRole role :
       {AccessRole::Parent, AccessRole::PerUserIntegration, AccessRole::LogFolder}) {
    // The backticks on both sides make the search match a whole list, not the start of a longer
    // one.
    std::string cell = "`";
    cell.append(recommendedSddl(role)).append("`");
    EXPECT_NE(guide.find(cell), std::string::npos) << cell;
  }
}

// The MSI locks each folder it makes with the one home's list: the per-user layout's parents,
// its drop box and the log folder (the shared layout's folder keeps what it inherits).
TEST(RecommendedLists, TheMsiSetsTheOneHomesLists) {
  const std::map<std::string, AccessRole> roles = {
      {"OrbelantaFolder", AccessRole::Parent},
      {"UtilitariosFolder", AccessRole::Parent},
      {"PonteFolder", AccessRole::Parent},
      {"PerUserIntegration", AccessRole::PerUserIntegration},
      {"PlomirLogFolder", AccessRole::LogFolder}};
  std::string table =
      testing::readBytes(PLOMIR_SOURCE_DIR "/packaging/msi/MsiLockPermissionsEx.idt");
  std::map<std::string, std::string> locked;  // folder: its list
  std::size_t at = 0;
  for (int line = 0; at < table.size(); ++line) {
    // A last line without a newline ends at the end of the table. After a final newline, `at`
    // equals the size and the loop stops without an empty row.
    std::size_t end = std::min(table.find('\n', at), table.size());
    std::string row = table.substr(at, end - at);
    at = end + 1;
    if (line < 3) continue;  // the column names, their types, the table's name and key
    std::vector<std::string> cells;
    // The test is <=, not <, so that an empty last cell still counts: "a\t" gives "a" and an empty
    // cell. At the row's end `from` becomes size + 1 and the loop stops.
    for (std::size_t from = 0, tab; from <= row.size(); from = tab + 1) {
      tab = std::min(row.find('\t', from), row.size());
      cells.push_back(row.substr(from, tab - from));
    }
    // The columns are the row's key, the locked object, the table that object belongs to, its SDDL
    // and a condition. An empty condition still makes the fifth cell.
    ASSERT_EQ(cells.size(), 5u) << row;
    EXPECT_EQ(cells[2], "CreateFolder") << row;
    locked[cells[1]] = cells[3];
  }
  // With equal counts and a match for each folder below, the table can neither leave out one of
  // these folders nor lock another.
  ASSERT_EQ(locked.size(), roles.size());
  for (const auto& [folder, role] : roles)
    EXPECT_EQ(locked[folder], recommendedSddl(role)) << folder;
}

}  // namespace
}  // namespace plomir
