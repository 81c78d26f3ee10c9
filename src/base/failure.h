// The one failure that ends a run with status 217: what the relay was doing, on which path or
// peer, and the system's own code. Nothing shows it; a debugger or a trace may.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plomir {

enum class FailureKind {
  SystemLibraries,
  WorkingFolder,
  CommandFileOpen,
  CommandFileLineShort,
  LogOpen,
  LogWrite,
  ResponseReset,
  ResponseWrite,
  FileOwner,          // a private file that another user owns, left as it was
  Settings,           // the settings file, or a setting in the environment, is not well formed
  TlsConfig,          // a TLS option that is set but not well formed
  TlsSetup,           // the system's TLS cannot be set up
  ClientCertificate,  // the configured client certificate is missing, keyless or out of date
  Other,              // anything the relay did not foresee, memory exhausted included
};

class RunFailure : public std::runtime_error {
 public:
  // `description` is what() gives; `systemCode` is 0 when the system reported nothing;
  // `busyMs` is how long the file was waited for because another program held it.
  RunFailure(FailureKind kind, std::string path, int systemCode, const std::string& description,
             std::int64_t busyMs = 0)
      : std::runtime_error(description),
        kind_(kind),
        path_(std::move(path)),
        systemCode_(systemCode),
        busyMs_(busyMs) {}

  FailureKind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  int systemCode() const { return systemCode_; }
  std::int64_t busyMs() const { return busyMs_; }

 private:
  FailureKind kind_;
  std::string path_;
  int systemCode_;
  std::int64_t busyMs_;
};

// A word for the kind, as a support person would read it.
constexpr std::string_view wordOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::SystemLibraries:
      return "system-libraries";
    case FailureKind::WorkingFolder:
      return "working-folder";
    case FailureKind::CommandFileOpen:
      return "command-file-open";
    case FailureKind::CommandFileLineShort:
      return "command-file-line-short";
    case FailureKind::LogOpen:
      return "log-open";
    case FailureKind::LogWrite:
      return "log-write";
    case FailureKind::ResponseReset:
      return "response-reset";
    case FailureKind::ResponseWrite:
      return "response-write";
    case FailureKind::FileOwner:
      return "file-owner";
    case FailureKind::Settings:
      return "settings";
    case FailureKind::TlsConfig:
      return "tls-config";
    case FailureKind::TlsSetup:
      return "tls-setup";
    case FailureKind::ClientCertificate:
      return "client-certificate";
    case FailureKind::Other:
      return "other";
  }
  return "unknown";
}

// A private file that another user owns: the file is left exactly as it was; `then` says how
// far the run had come.
inline RunFailure fileOwnerFailure(const std::string& path, const std::string& owner,
                                   const std::string& then) {
  return RunFailure(FailureKind::FileOwner, path, 0,
                    "Owned by " + owner + ", another user; left as it was, " + then);
}

}  // namespace plomir
