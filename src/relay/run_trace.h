// The trace's lines for what the run's steps report: kinds, codes, sizes and times, never the
// bytes of a command, greeting or answer.
#pragma once

#include <cstdint>
#include <string_view>

#include "src/base/failure.h"
#include "src/command/command_file.h"
#include "src/exchange/server_exchange.h"
#include "src/output/outcome.h"
#include "src/output/response_file.h"
#include "src/output/trace.h"
#include "src/plan/access.h"
#include "src/relay/run.h"

namespace plomir {

TraceLine startLine(const RunWorld& world);
TraceLine layoutLine(std::string_view baseFolder, Layout layout);
TraceLine userLine(const UserIdReading& reading);
TraceLine filesLine(const FileLocations& files);
// `access`: who owns the file and who else may use it, when the trace read it.
TraceLine commandFileLine(const CommandRead& read, const std::optional<AccessJudgement>& access);
TraceLine tlsConfigLine(const TlsSettingsError& error);
TraceLine tlsLine(const TlsReport& report);
TraceLine clientCertificateLine(const platform::ClientCertificateChoice& choice,
                                const platform::ClientCertificateFound& found);
TraceLine lookupLine(const platform::ConnectReport& report);
// With the server's options and where each came from.
TraceLine connectLine(const platform::ConnectReport& report, std::int64_t ms,
                      const ServerOptions& server);
TraceLine greetingLine(const Greeting& greeting);
TraceLine sentLine(std::size_t commandBytes, const platform::SendReport& send);
TraceLine receivedLine(const ReadReport& read);
// `busyMs`: how long the file was waited for while another program held it; shown when not 0.
TraceLine responseResetLine(const ResponseStep& step, const std::optional<AccessJudgement>& access);
TraceLine responseWriteLine(std::size_t answerSize, const ResponseStep& step);
TraceLine outcomeLine(Outcome outcome, int exitStatus);
TraceLine failureLine(const RunFailure& failure);
TraceLine eventLine(const EventEntry& entry, const platform::EventWrite& write);

}  // namespace plomir
