// TLS through SChannel, the system's own, loaded from the system folder only when a run asks
// for TLS. The server's certificate is validated by hand: under Wine SChannel's own check
// accepted self-signed, untrusted and wrong-name certificates, and on Windows the relay's rules
// (names, pins) are its own anyway.
#define SECURITY_WIN32
// The larger CERT_CHAIN_PARA: strong signatures and the retrieval time-out.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <winsock2.h>
// winsock2.h brings windows.h; these follow it.
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "src/base/failure.h"
#include "src/platform/process.h"
#include "src/platform/system_calls_win32.h"
#include "src/platform/text_win32.h"
#include "src/platform/tls.h"

namespace plomir::platform {
namespace {

constexpr std::size_t ReadPiece = 16 * 1024 + 512;

[[noreturn]] void setupFailed(const char* what) {
  throw RunFailure(FailureKind::TlsSetup, "", static_cast<int>(::GetLastError()), what);
}

const TlsCalls& tlsCalls() {
  const SystemCalls& calls = systemCalls();
  if (!calls.tlsFound) setupFailed("SChannel's functions are missing");
  return calls.tls;
}

std::string nameText(const TlsCalls& tls, CERT_NAME_BLOB* name) {
  wchar_t text[512] = L"";
  tls.nameToString(X509_ASN_ENCODING, name, CERT_X500_NAME_STR, text, 512);
  return utf8FromWide(text);
}

// 100-nanosecond ticks since 1601, as FILETIME counts them.
std::int64_t ticksOf(const FILETIME& time) {
  return static_cast<std::int64_t>(
      ULARGE_INTEGER{{time.dwLowDateTime, time.dwHighDateTime}}.QuadPart);
}

std::string utcText(const FILETIME& time) {
  SYSTEMTIME parts{};
  if (!::FileTimeToSystemTime(&time, &parts)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", parts.wYear, parts.wMonth,
                parts.wDay, parts.wHour, parts.wMinute, parts.wSecond);
  return text;
}

// A client certificate found in a system store by its thumbprint, judged against the system's
// time; it and the store stay open as long as this lives.
class StoreCertificate {
 public:
  explicit StoreCertificate(const ClientCertificateChoice& choice) : tls_(tlsCalls()) {
    bool machine = choice.store == CertificateStore::Machine;
    found_.place = machine ? "LocalMachine\\My" : "CurrentUser\\My";
    store_ = tls_.openStore(
        CERT_STORE_PROV_SYSTEM_W, 0, 0,
        (machine ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER) |
            CERT_STORE_OPEN_EXISTING_FLAG | CERT_STORE_READONLY_FLAG,
        L"MY");
    CRYPT_HASH_BLOB thumbprint{static_cast<DWORD>(choice.thumbprint.size()),
                               const_cast<BYTE*>(choice.thumbprint.data())};
    if (store_ != nullptr)
      certificate_ = tls_.findCertificate(store_, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                          CERT_FIND_SHA1_HASH, &thumbprint, nullptr);
    if (certificate_ == nullptr) {
      found_.systemCode = static_cast<int>(::GetLastError());
      found_.systemText = systemErrorText(found_.systemCode);
      return;
    }
    CERT_INFO& info = *certificate_->pCertInfo;
    found_.subject = nameText(tls_, &info.Subject);
    found_.issuer = nameText(tls_, &info.Issuer);
    found_.notAfter = utcText(info.NotAfter);
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    found_.daysLeft =
        static_cast<int>((ticksOf(info.NotAfter) - ticksOf(now)) / (10'000'000LL * 86'400));
    // Cached with the certificate and freed with it; silent: a key that would ask someone for a
    // PIN or a password is a key this relay cannot use.
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    DWORD keySpec = 0;
    BOOL callerFrees = FALSE;
    bool keyUsable = tls_.acquireKey(
        certificate_,
        CRYPT_ACQUIRE_CACHE_FLAG | CRYPT_ACQUIRE_SILENT_FLAG | CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG,
        nullptr, &key, &keySpec, &callerFrees);
    if (!keyUsable) {
      found_.systemCode = static_cast<int>(::GetLastError());
      found_.systemText = systemErrorText(found_.systemCode);
    }
    LONG time = tls_.verifyTime(nullptr, &info);
    found_.problem = !keyUsable ? CertificateProblem::NoKey
                     : time < 0 ? CertificateProblem::NotYetValid
                     : time > 0 ? CertificateProblem::Expired
                                : CertificateProblem::None;
  }
  ~StoreCertificate() {
    if (certificate_ != nullptr) tls_.freeCertificate(certificate_);
    if (store_ != nullptr) tls_.closeStore(store_, 0);
  }
  StoreCertificate(const StoreCertificate&) = delete;
  StoreCertificate& operator=(const StoreCertificate&) = delete;

  const ClientCertificateFound& found() const { return found_; }
  PCCERT_CONTEXT usable() const {
    return found_.problem == CertificateProblem::None ? certificate_ : nullptr;
  }

 private:
  const TlsCalls& tls_;
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT certificate_ = nullptr;
  ClientCertificateFound found_;
};

// One connection's credentials. TLS 1.2 only: the only version SChannel offers here that the
// tests can reach. The relay validates the server itself. NO_DEFAULT_CREDS: SChannel offers the
// configured certificate or none, never one it picks.
class Credentials {
 public:
  explicit Credentials(const std::optional<ClientCertificateChoice>& choice) {
    if (choice) certificate_ = std::make_unique<StoreCertificate>(*choice);
    PCCERT_CONTEXT offered = certificate_ ? certificate_->usable() : nullptr;
    SCHANNEL_CRED settings{};
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    settings.cCreds = offered != nullptr ? 1 : 0;
    settings.paCred = offered != nullptr ? &offered : nullptr;
    TimeStamp expiry;
    SECURITY_STATUS status = tlsCalls().sspi->AcquireCredentialsHandleW(
        nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr, &settings,
        nullptr, nullptr, &handle_, &expiry);
    if (status != SEC_E_OK)
      throw RunFailure(FailureKind::TlsSetup, "", static_cast<int>(status),
                       "SChannel refused the credentials");
  }
  ~Credentials() { tlsCalls().sspi->FreeCredentialsHandle(&handle_); }
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;

  CredHandle* handle() { return &handle_; }

 private:
  std::unique_ptr<StoreCertificate> certificate_;  // outlives the credentials that offer it
  CredHandle handle_{};
};

// USE_SUPPLIED_CREDS: SChannel never looks for a client certificate of its own when a server
// asks for one; it offers the configured one or none.
constexpr unsigned long ContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                       ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                       ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                                       ISC_REQ_MANUAL_CRED_VALIDATION | ISC_REQ_USE_SUPPLIED_CREDS;

// A TLS record starts with its content type, 0x14 to 0x17; anything else is plain text.
bool startsARecord(std::string_view bytes) {
  return bytes.empty() || (bytes[0] >= 0x14 && bytes[0] <= 0x17);
}

// The statuses SChannel gives when the two sides share no protocol version: on Windows a
// server offering only TLS 1.0 or 1.1 ends here, in the handshake.
bool versionMismatch(SECURITY_STATUS status) {
  return status == SEC_E_UNSUPPORTED_FUNCTION || status == SEC_E_ALGORITHM_MISMATCH;
}

class SchannelStream final : public Stream {
 public:
  SchannelStream(std::unique_ptr<Stream> below, Clock& clock, const TlsClientRequest& request,
                 std::unique_ptr<Credentials> credentials, CtxtHandle context,
                 std::string encrypted)
      : below_(std::move(below)),
        clock_(clock),
        sendNoProgressMs_(request.sendNoProgressMs),
        pieceLimit_(request.pieceLimit),
        credentials_(std::move(credentials)),
        context_(context),
        incoming_(std::move(encrypted)) {
    tlsCalls().sspi->QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
  }
  ~SchannelStream() override { tlsCalls().sspi->DeleteSecurityContext(&context_); }

  Received receive(std::span<char> into, int timeoutMs) override {
    std::int64_t deadline = clock_.monotonicMs() + timeoutMs;
    while (plain_.empty()) {
      DecryptResult result = decrypt();
      if (result == DecryptResult::Closed) return {ReceiveStatus::Closed};
      if (result == DecryptResult::Failed) return {ReceiveStatus::Failed};
      if (result == DecryptResult::Decrypted) continue;
      std::int64_t left = deadline - clock_.monotonicMs();
      if (left <= 0) return {ReceiveStatus::TimedOut};
      char piece[ReadPiece];
      Received got =
          below_->receive(piece, static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
      if (got.status != ReceiveStatus::Received) {
        error_ = below_->lastSystemError();
        return {got.status};
      }
      incoming_.append(piece, got.bytes);
    }
    std::size_t count = std::min(into.size(), plain_.size());
    std::memcpy(into.data(), plain_.data(), count);
    plain_.erase(0, count);
    return {ReceiveStatus::Received, count};
  }

  std::ptrdiff_t sendSome(std::string_view bytes) override {
    std::size_t size = std::min<std::size_t>(bytes.size(), sizes_.cbMaximumMessage);
    std::string record(sizes_.cbHeader + size + sizes_.cbTrailer, '\0');
    std::memcpy(record.data() + sizes_.cbHeader, bytes.data(), size);
    SecBuffer buffers[4] = {
        {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
        {static_cast<unsigned long>(size), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
        {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + size},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS status = tlsCalls().sspi->EncryptMessage(&context_, 0, &description, 0);
    if (status != SEC_E_OK) {
      error_ = static_cast<int>(status);
      return -1;
    }
    record.resize(buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
    SendReport sent = sendAll(*below_, record, pieceLimit_, clock_, sendNoProgressMs_);
    if (sent.end == SendEnd::Sent) return static_cast<std::ptrdiff_t>(size);
    error_ = sent.systemCode;
    return sent.end == SendEnd::TimedOut ? SendGaveUp : -1;
  }

  void waitWritable(int) override {}
  int lastSystemError() const override { return error_; }

  // close_notify, only if the socket takes it at once.
  void finish() override {
    const TlsCalls& tls = tlsCalls();
    DWORD shutdown = SCHANNEL_SHUTDOWN;
    SecBuffer token{sizeof shutdown, SECBUFFER_TOKEN, &shutdown};
    SecBufferDesc tokens{SECBUFFER_VERSION, 1, &token};
    if (tls.sspi->ApplyControlToken(&context_, &tokens) != SEC_E_OK) return;
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDescription{SECBUFFER_VERSION, 1, &out};
    unsigned long flags = 0;
    tls.sspi->InitializeSecurityContextW(credentials_->handle(), &context_, nullptr, ContextFlags,
                                         0, 0, nullptr, 0, nullptr, &outDescription, &flags,
                                         nullptr);
    if (out.pvBuffer != nullptr && out.cbBuffer > 0)
      below_->sendSome(std::string_view(static_cast<char*>(out.pvBuffer), out.cbBuffer));
    if (out.pvBuffer != nullptr) tls.sspi->FreeContextBuffer(out.pvBuffer);
  }

 private:
  enum class DecryptResult { Decrypted, NeedMore, Closed, Failed };

  DecryptResult decrypt() {
    if (incoming_.empty()) return DecryptResult::NeedMore;
    // Plain text inside the stream fails at once, not after the wait for a record it never ends.
    if (!startsARecord(incoming_)) {
      error_ = static_cast<int>(SEC_E_DECRYPT_FAILURE);
      return DecryptResult::Failed;
    }
    SecBuffer buffers[4] = {
        {static_cast<unsigned long>(incoming_.size()), SECBUFFER_DATA, incoming_.data()},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS status = tlsCalls().sspi->DecryptMessage(&context_, &description, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return DecryptResult::NeedMore;
    // The server's close_notify; Wine reports it as an empty success.
    if (status == SEC_I_CONTEXT_EXPIRED) return DecryptResult::Closed;
    if (status != SEC_E_OK) {  // SEC_I_RENEGOTIATE included: renegotiation is refused
      error_ = static_cast<int>(status);
      return DecryptResult::Failed;
    }
    std::string extra;
    bool data = false;
    for (const SecBuffer& buffer : buffers) {
      if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer > 0) {
        plain_.append(static_cast<char*>(buffer.pvBuffer), buffer.cbBuffer);
        data = true;
      }
      if (buffer.BufferType == SECBUFFER_EXTRA)
        extra.assign(incoming_.data() + incoming_.size() - buffer.cbBuffer, buffer.cbBuffer);
    }
    incoming_ = std::move(extra);
    return data || !incoming_.empty() ? DecryptResult::Decrypted : DecryptResult::Closed;
  }

  std::unique_ptr<Stream> below_;
  Clock& clock_;
  int sendNoProgressMs_;
  std::size_t pieceLimit_;
  std::unique_ptr<Credentials> credentials_;  // outlives the context, deleted first
  CtxtHandle context_;
  SecPkgContext_StreamSizes sizes_{};
  std::string incoming_;  // encrypted bytes not yet decrypted
  std::string plain_;     // decrypted bytes not yet handed out
  int error_ = 0;
};

// The certificate's key (DER SubjectPublicKeyInfo), judged by the relay's own rule as on Linux:
// CertGetPublicKeyLength gives 0 for an EC key under Wine. Empty when it cannot be encoded.
std::string publicKeyInfo(const TlsCalls& tls, CERT_PUBLIC_KEY_INFO& key) {
  BYTE* der = nullptr;
  DWORD length = 0;
  if (!tls.encode(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &key, CRYPT_ENCODE_ALLOC_FLAG, nullptr,
                  &der, &length))
    return "";
  std::string bytes(reinterpret_cast<const char*>(der), length);
  ::LocalFree(der);
  return bytes;
}

// The certificate's key and signature algorithms, for the relay's own rule.
ChainCertificate chainCertificate(const TlsCalls& tls, PCCERT_CONTEXT certificate,
                                  bool selfSigned) {
  CERT_INFO& info = *certificate->pCertInfo;
  const CRYPT_ALGORITHM_IDENTIFIER& signature = info.SignatureAlgorithm;
  return {publicKeyInfo(tls, info.SubjectPublicKeyInfo), signature.pszObjId,
          std::string(reinterpret_cast<const char*>(signature.Parameters.pbData),
                      signature.Parameters.cbData),
          selfSigned};
}

void describeCertificate(const TlsCalls& tls, PCCERT_CONTEXT certificate, TlsHandshake& report) {
  report.chain.push_back(chainCertificate(tls, certificate, false));
  report.subject = nameText(tls, &certificate->pCertInfo->Subject);
  report.issuer = nameText(tls, &certificate->pCertInfo->Issuer);
  // CERT_SHA256_HASH_PROP_ID fails under Wine: hash the encoded SubjectPublicKeyInfo itself.
  std::string& key = report.chain.back().publicKeyInfo;
  if (!key.empty()) {
    DWORD hashLength = static_cast<DWORD>(report.keyPin.size());
    report.hasKeyPin =
        tls.hash(L"SHA256", 0, nullptr, reinterpret_cast<BYTE*>(key.data()),
                 static_cast<DWORD>(key.size()), report.keyPin.data(), &hashLength) &&
        hashLength == report.keyPin.size();
  }
  PCERT_EXTENSION extension =
      tls.findExtension(szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension,
                        certificate->pCertInfo->rgExtension);
  // The raw bytes, not the decoded entries: a decoded name ends at its first NUL.
  if (extension != nullptr)
    report.subjectAltNames.assign(reinterpret_cast<const char*>(extension->Value.pbData),
                                  extension->Value.cbData);
}

// Both the chain's own status and the SSL policy must pass: under Wine the policy alone accepted
// a chain whose issuer was missing. Strong signatures are asked for, and the relay's own rule
// judges every certificate again from the chain described here (Wine may ignore the request).
// Intermediates are never fetched (servers must send them); only the system's root update may
// fetch a root, within the handshake's bound. No revocation is checked; names are the relay's
// own rule.
TlsFailure verifyChain(const TlsCalls& tls, PCCERT_CONTEXT certificate, DWORD retrievalMs,
                       TlsHandshake& report) {
  CERT_STRONG_SIGN_PARA strong{};
  strong.cbSize = sizeof strong;
  strong.dwInfoChoice = CERT_STRONG_SIGN_OID_INFO_CHOICE;
  strong.pszOID = const_cast<LPSTR>(szOID_CERT_STRONG_SIGN_OS_1);
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  LPSTR usage = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = &usage;
  parameters.dwUrlRetrievalTimeout = retrievalMs;
  parameters.pStrongSignPara = &strong;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!tls.getChain(nullptr, certificate, nullptr, certificate->hCertStore, &parameters,
                    CERT_CHAIN_DISABLE_AIA, nullptr, &chain)) {
    report.systemCode = static_cast<int>(::GetLastError());
    return TlsFailure::Untrusted;
  }
  if (chain->cChain > 0) {
    report.chain.clear();
    const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
    for (DWORD i = 0; i < simple.cElement; ++i) {
      const CERT_CHAIN_ELEMENT& element = *simple.rgpElement[i];
      bool selfSigned = (element.TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED) != 0;
      report.chain.push_back(chainCertificate(tls, element.pCertContext, selfSigned));
    }
  }
  HTTPSPolicyCallbackData ssl{};
  ssl.cbStruct = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  bool checked = tls.verifyPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status);
  DWORD chainError = chain->TrustStatus.dwErrorStatus;
  tls.freeChain(chain);
  if (checked && chainError == 0 && status.dwError == 0) return TlsFailure::None;
  report.systemCode = static_cast<int>(status.dwError != 0 ? status.dwError : chainError);
  report.systemText = status.dwError != 0 ? systemErrorText(static_cast<int>(status.dwError))
                                          : "the certificate chain is not trusted";
  // A weak hash or key length: the relay's own rule then says which.
  return (chainError & CERT_TRUST_HAS_WEAK_SIGNATURE) != 0 ? TlsFailure::WeakSignature
                                                           : TlsFailure::Untrusted;
}

// One handshake in its steps: read what the server sent, hand it to SChannel and send what that
// gives back, and once SChannel is done, judge what was made.
class SchannelHandshake {
 public:
  SchannelHandshake(std::unique_ptr<Stream> tcp, const TlsClientRequest& request, Clock& clock)
      : tls_(tlsCalls()),
        credentials_(std::make_unique<Credentials>(request.clientCertificate)),
        tcp_(std::move(tcp)),
        request_(request),
        clock_(clock),
        target_(wideFromUtf8(request.serverName)),
        end_(clock.monotonicMs() + request.totalMs),
        deadline_(std::min(clock.monotonicMs() + request.noProgressMs, end_)) {}

  TlsHandshake run() {
    SECURITY_STATUS status = step();
    // SEC_I_INCOMPLETE_CREDENTIALS: the server asked for a client certificate and none is
    // configured; the relay goes on at once on the same input without one, as Microsoft's
    // client sample does.
    while (failure_ == TlsFailure::None &&
           (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE ||
            status == SEC_I_INCOMPLETE_CREDENTIALS)) {
      bool needsBytes = status == SEC_E_INCOMPLETE_MESSAGE || incoming_.empty();
      if (status != SEC_I_INCOMPLETE_CREDENTIALS && needsBytes && !read()) break;
      status = step();
    }
    if (failure_ != TlsFailure::None) return failed(failure_, code_);
    if (status != SEC_E_OK)
      return failed(
          versionMismatch(status) ? TlsFailure::ProtocolTooOld : TlsFailure::HandshakeFailed,
          static_cast<int>(status));
    return finish();
  }

 private:
  bool fail(TlsFailure failure, int code) {
    failure_ = failure;
    code_ = code;
    return false;
  }

  // More of what the server sends, within the bounds.
  bool read() {
    std::int64_t left = deadline_ - clock_.monotonicMs();
    if (left <= 0) return fail(TlsFailure::TimedOut, 0);
    char piece[ReadPiece];
    Received got = tcp_->receive(piece, static_cast<int>(left));
    if (got.status == ReceiveStatus::TimedOut) return fail(TlsFailure::TimedOut, 0);
    if (got.status != ReceiveStatus::Received)
      return fail(TlsFailure::HandshakeFailed, tcp_->lastSystemError());
    incoming_.append(piece, got.bytes);
    deadline_ = std::min(clock_.monotonicMs() + request_.noProgressMs, end_);
    if (!startsARecord(incoming_)) return fail(TlsFailure::PlainServer, 0);
    return true;
  }

  // One call of InitializeSecurityContextW on what has come, and its token sent.
  SECURITY_STATUS step() {
    SecBuffer in[2] = {
        {static_cast<unsigned long>(incoming_.size()), SECBUFFER_TOKEN, incoming_.data()},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDescription{SECBUFFER_VERSION, 2, in};
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDescription{SECBUFFER_VERSION, 1, &out};
    unsigned long flags = 0;
    bool first = !haveContext_;
    SECURITY_STATUS status = tls_.sspi->InitializeSecurityContextW(
        credentials_->handle(), first ? nullptr : &context_,
        target_.empty() ? nullptr : target_.data(), ContextFlags, 0, 0,
        first ? nullptr : &inDescription, 0, first ? &context_ : nullptr, &outDescription, &flags,
        nullptr);
    haveContext_ = haveContext_ || status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK;
    if (out.pvBuffer != nullptr && out.cbBuffer > 0) {
      SendReport sent =
          sendAll(*tcp_, std::string_view(static_cast<char*>(out.pvBuffer), out.cbBuffer),
                  request_.pieceLimit, clock_, request_.noProgressMs);
      tls_.sspi->FreeContextBuffer(out.pvBuffer);
      if (sent.end != SendEnd::Sent) fail(TlsFailure::HandshakeFailed, sent.systemCode);
    }
    // What the token did not use is the start of the next one, or of the conversation; on
    // these two statuses SChannel used none of it.
    if (!first && status != SEC_E_INCOMPLETE_MESSAGE && status != SEC_I_INCOMPLETE_CREDENTIALS)
      incoming_ = in[1].BufferType == SECBUFFER_EXTRA
                      ? incoming_.substr(incoming_.size() - in[1].cbBuffer)
                      : std::string();
    return status;
  }

  // The protocol made, the server's certificate and, in roots mode, its chain.
  TlsHandshake finish() {
    SecPkgContext_ConnectionInfo connection{};
    tls_.sspi->QueryContextAttributesW(&context_, SECPKG_ATTR_CONNECTION_INFO, &connection);
    report_.protocol = (connection.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0 ? "TLSv1.3"
                       : (connection.dwProtocol & SP_PROT_TLS1_2_CLIENT) != 0
                           ? "TLSv1.2"
                           : "older than TLSv1.2";
    PCCERT_CONTEXT certificate = nullptr;
    tls_.sspi->QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
    if (certificate == nullptr) return failed(TlsFailure::HandshakeFailed, 0);
    describeCertificate(tls_, certificate, report_);
    // SChannel offers older versions under Wine whatever it is asked: judge what was made.
    std::int64_t left = std::max<std::int64_t>(end_ - clock_.monotonicMs(), 1);
    TlsFailure failure =
        (connection.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) == 0
            ? TlsFailure::ProtocolTooOld
        : request_.verifyChain ? verifyChain(tls_, certificate, static_cast<DWORD>(left), report_)
                               : TlsFailure::None;
    tls_.freeCertificate(certificate);
    if (failure != TlsFailure::None) return failed(failure, report_.systemCode);
    report_.stream = std::make_unique<SchannelStream>(
        std::move(tcp_), clock_, request_, std::move(credentials_), context_, std::move(incoming_));
    return std::move(report_);
  }

  TlsHandshake failed(TlsFailure failure, int code) {
    if (haveContext_) tls_.sspi->DeleteSecurityContext(&context_);
    report_.failure = failure;
    if (code != 0) report_.systemCode = code;
    if (report_.systemText.empty() && report_.systemCode != 0)
      report_.systemText = systemErrorText(report_.systemCode);
    if (report_.systemText.empty() && failure == TlsFailure::TimedOut)
      report_.systemText =
          clock_.monotonicMs() >= end_
              ? "the handshake took longer than " + std::to_string(request_.totalMs) + " ms"
              : "no handshake bytes in time";
    return std::move(report_);
  }

  const TlsCalls& tls_;
  std::unique_ptr<Credentials> credentials_;
  std::unique_ptr<Stream> tcp_;
  const TlsClientRequest& request_;
  Clock& clock_;
  std::wstring target_;
  std::int64_t end_;
  std::int64_t deadline_;
  CtxtHandle context_{};
  bool haveContext_ = false;
  std::string incoming_;  // what the server sent that SChannel has not used yet
  TlsFailure failure_ = TlsFailure::None;
  int code_ = 0;
  TlsHandshake report_;
};

class SchannelClient final : public TlsClient {
 public:
  ClientCertificateFound findClientCertificate(const ClientCertificateChoice& choice) override {
    return StoreCertificate(choice).found();
  }
  TlsHandshake handshake(std::unique_ptr<Stream> tcp, const TlsClientRequest& request,
                         Clock& clock) override {
    return SchannelHandshake(std::move(tcp), request, clock).run();
  }
};

}  // namespace

TlsClient& systemTls() {
  tlsCalls();
  static SchannelClient client;
  return client;
}

}  // namespace plomir::platform
