/*
 * Turns the bytes of a command file into one host, port and command. Content is cut into line
 * views and each line into fields, whose second to fourth overwrite those of the line before,
 * unless a short line ends the loop. The file reader sits on top: it opens the file, throws on a
 * foreign owner or a failed open, and hands the bytes to the parser. A short line comes back as a
 * state with its field count, from which the caller can build the failure.
 */
#include "src/command/command_file.h"

#include <algorithm>

#include "src/base/failure.h"
#include "src/platform/files.h"

namespace plomir {
namespace {

constexpr char FieldSeparator = '|';
constexpr char Quote = '"';
constexpr std::size_t FieldsNeeded = 4;

// The quoted field that opens at line[at]; moves `at` past its closing quote.
std::string takeQuotedField(std::string_view line, std::size_t& at) {
  std::string field;
  std::size_t scan = at + 1;
  // Each round copies the bytes up to the next quote, and a doubled quote adds one quote and goes
  // on. For "A""B" the rounds add A, then a quote, then B, and `at` ends at 6, the line's size.
  while (scan < line.size()) {
    std::size_t quote = line.find(Quote, scan);
    if (quote == std::string_view::npos) quote = line.size();
    field.append(line, scan, quote - scan);
    scan = quote;
    if (scan + 1 >= line.size() || line[scan + 1] != Quote) break;
    field += Quote;
    scan += 2;
  }
  // An unclosed quote leaves `scan` at the line's size, so the step past the quote has to be
  // capped.
  at = std::min(scan + 1, line.size());
  return field;
}

// An empty line counts as one field, as callers have always seen it (docs/design.md).
std::string shortLineMessage(std::size_t fieldCount) {
  return "List index (" + std::to_string(std::max<std::size_t>(fieldCount, 1)) + ") out of bounds";
}

ByteOrderMark byteOrderMarkOf(std::string_view content) {
  if (content.starts_with("\xEF\xBB\xBF")) return ByteOrderMark::Utf8;
  if (content.starts_with("\xFF\xFE")) return ByteOrderMark::Utf16Le;
  if (content.starts_with("\xFE\xFF")) return ByteOrderMark::Utf16Be;
  return ByteOrderMark::None;
}

}  // namespace

std::vector<std::string_view> splitCommandLines(std::string_view content) {
  std::vector<std::string_view> lines;
  // The next CR and the next LF are each found once with a fast byte search and kept until
  // passed, so the content is scanned once whatever mix of line ends it holds.
  std::size_t nextCr = content.find('\r');
  std::size_t nextLf = content.find('\n');
  std::size_t at = 0;
  while (at < content.size()) {
    // A byte that is nowhere ahead stays at npos, which is never below `at`, so it is not searched
    // for again.
    if (nextCr < at) nextCr = content.find('\r', at);
    if (nextLf < at) nextLf = content.find('\n', at);
    std::size_t end = std::min({nextCr, nextLf, content.size()});
    lines.push_back(content.substr(at, end - at));
    at = end;
    // Testing CR before LF takes CR LF as one end; LF CR counts as two, with an empty line between
    // them.
    if (at < content.size() && content[at] == '\r') ++at;
    if (at < content.size() && content[at] == '\n') ++at;
  }
  return lines;
}

std::vector<std::string> splitCommandFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  bool taken = false;
  while (at < line.size()) {
    // The separator is skipped only after a first field, so a leading "|" still gives an empty
    // one. Bytes straight after a closing quote become a field of their own: "3434"9 gives 3434
    // and 9.
    if (taken && line[at] == FieldSeparator) ++at;
    // A separator that ends the line opens one last empty field.
    if (at == line.size()) {
      fields.emplace_back();
    } else if (line[at] == Quote) {
      fields.push_back(takeQuotedField(line, at));
    } else {
      std::size_t end = std::min(line.find(FieldSeparator, at), line.size());
      fields.emplace_back(line.substr(at, end - at));
      at = end;
    }
    taken = true;
  }
  return fields;
}

CommandRead parseCommandRecord(std::string_view content) {
  CommandRead read;
  read.fileSize = content.size();
  read.bom = byteOrderMarkOf(content);
  std::vector<std::string_view> lines = splitCommandLines(content);
  if (lines.empty()) {
    read.state = CommandFileState::Empty;
    return read;
  }
  CommandRecord& record = read.record;
  for (std::string_view line : lines) {
    std::vector<std::string> fields = splitCommandFields(line);
    if (fields.size() < FieldsNeeded) {
      read.state = CommandFileState::LineShort;
      read.shortLineFields = fields.size();
      // Drops what earlier good lines stored; the size and the mark stay set.
      read.record = {};
      return read;
    }
    record.host = std::move(fields[1]);
    record.port = std::move(fields[2]);
    record.command = std::move(fields[3]);
  }
  // Values are not carried over from earlier lines: an empty host on the last line gives
  // DataMissing even if a line before had one.
  bool complete = !record.host.empty() && !record.port.empty() && !record.command.empty();
  read.state = complete ? CommandFileState::Found : CommandFileState::DataMissing;
  return read;
}

CommandRead readCommandRecord(const std::string& commandFile, const platform::PrivateFile* only) {
  if (platform::pathKind(commandFile) != platform::PathKind::File) return {};
  platform::FileHandle file;
  platform::OpenResult opened =
      file.open(commandFile, platform::FileAccess::ReadLettingOthersRead, only);
  // Must come before the general test below, which would report a foreign owner as a plain open
  // failure.
  if (opened == platform::OpenResult::ForeignOwner)
    throw fileOwnerFailure(commandFile, file.owner(), "no command was sent");
  if (opened != platform::OpenResult::Opened)
    throw RunFailure(
        FailureKind::CommandFileOpen, commandFile, file.lastError(),
        platform::openFailureText(file, "Unable to open file \"" + commandFile + "\""));
  std::string content = file.readToEnd();
  file.close();
  CommandRead read = parseCommandRecord(content);
  read.ownerUnchecked = only != nullptr && file.owner().empty();
  return read;
}

RunFailure lineShortFailure(const CommandRead& read, const std::string& source) {
  return RunFailure(FailureKind::CommandFileLineShort, source, 0,
                    shortLineMessage(read.shortLineFields));
}

}  // namespace plomir
