// TLS through OpenSSL, over a BIO whose reads and writes call the stream below, so that no
// socket is ever touched by OpenSSL itself (its own socket BIO writes with write() and would
// raise SIGPIPE).
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "src/base/failure.h"
#include "src/platform/process.h"
#include "src/platform/tls.h"

namespace plomir::platform {
namespace {

// What the BIO works with: the stream below, the clock, the send bounds, and until when a read
// may wait.
struct Channel {
  Stream* below = nullptr;
  Clock* clock = nullptr;
  int sendNoProgressMs = 0;
  std::size_t pieceLimit = 0;
  std::int64_t readDeadline = 0;
  int extendOnBytesMs = 0;        // during the handshake: every byte restarts the wait,
  std::int64_t handshakeEnd = 0;  // but never past this
  ReceiveStatus lastFailure = ReceiveStatus::Received;
  int lastError = 0;
  bool writeAtOnce = false;  // for the close_notify: one try, no wait
  bool closed = false;       // the peer closed the connection below
  bool sendGaveUp = false;   // a send below made no progress within its bound
};

Channel& channelOf(BIO* bio) {
  return *static_cast<Channel*>(BIO_get_data(bio));
}

int readBelow(BIO* bio, char* into, int size) {
  Channel& channel = channelOf(bio);
  BIO_clear_retry_flags(bio);
  std::int64_t left = channel.readDeadline - channel.clock->monotonicMs();
  if (left <= 0) {
    BIO_set_retry_read(bio);
    return -1;
  }
  Received got = channel.below->receive(std::span<char>(into, static_cast<std::size_t>(size)),
                                        static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
  switch (got.status) {
    case ReceiveStatus::Received:
      if (channel.extendOnBytesMs > 0)
        channel.readDeadline =
            std::min(channel.clock->monotonicMs() + channel.extendOnBytesMs, channel.handshakeEnd);
      return static_cast<int>(got.bytes);
    case ReceiveStatus::TimedOut:
      BIO_set_retry_read(bio);
      return -1;
    case ReceiveStatus::Closed:
      channel.closed = true;
      return 0;
    case ReceiveStatus::Reset:
    case ReceiveStatus::Failed:
      break;
  }
  channel.lastFailure = got.status;
  channel.lastError = channel.below->lastSystemError();
  return -1;
}

int writeBelow(BIO* bio, const char* bytes, int size) {
  Channel& channel = channelOf(bio);
  BIO_clear_retry_flags(bio);
  std::string_view piece(bytes, static_cast<std::size_t>(size));
  if (channel.writeAtOnce) {
    std::ptrdiff_t taken = channel.below->sendSome(piece);
    return taken > 0 ? static_cast<int>(taken) : -1;
  }
  SendReport sent =
      sendAll(*channel.below, piece, channel.pieceLimit, *channel.clock, channel.sendNoProgressMs);
  if (sent.end == SendEnd::Sent) return size;
  channel.sendGaveUp = sent.end == SendEnd::TimedOut;
  channel.lastFailure = ReceiveStatus::Failed;
  channel.lastError = sent.systemCode;
  return -1;
}

// The end of the stream is told apart from a failure, so that a peer that closes without
// close_notify reads as a close.
long controlBelow(BIO* bio, int command, long, void*) {
  if (command == BIO_CTRL_EOF) return channelOf(bio).closed ? 1 : 0;
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO_METHOD* streamMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "plomir-stream");
    if (made == nullptr) return made;
    BIO_meth_set_read(made, readBelow);
    BIO_meth_set_write(made, writeBelow);
    BIO_meth_set_ctrl(made, controlBelow);
    return made;
  }();
  return method;
}

std::string errorText(unsigned long code) {
  char text[256] = "";
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string nameText(const X509_NAME* name) {
  BIO* memory = BIO_new(BIO_s_mem());
  if (memory == nullptr) return "";
  X509_NAME_print_ex(memory, name, 0, XN_FLAG_RFC2253);
  char* bytes = nullptr;
  long size = BIO_get_mem_data(memory, &bytes);
  std::string text(bytes, static_cast<std::size_t>(std::max(size, 0L)));
  BIO_free(memory);
  return text;
}

std::string dotted(const ASN1_OBJECT* object) {
  char text[128] = "";
  OBJ_obj2txt(text, sizeof text, object, 1);
  return text;
}

// The certificate's key and signature algorithms, for the relay's own rule.
ChainCertificate chainCertificate(X509* certificate) {
  ChainCertificate described;
  unsigned char* key = nullptr;
  int keyLength = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &key);
  if (keyLength > 0)
    described.publicKeyInfo.assign(reinterpret_cast<char*>(key),
                                   static_cast<std::size_t>(keyLength));
  OPENSSL_free(key);
  const X509_ALGOR* signature = nullptr;
  X509_get0_signature(nullptr, &signature, certificate);
  described.signatureAlgorithm = dotted(signature->algorithm);
  unsigned char* parameters = nullptr;
  int length =
      signature->parameter != nullptr ? i2d_ASN1_TYPE(signature->parameter, &parameters) : 0;
  if (length > 0)
    described.signatureParameters.assign(reinterpret_cast<char*>(parameters),
                                         static_cast<std::size_t>(length));
  OPENSSL_free(parameters);
  described.selfSigned = (X509_get_extension_flags(certificate) & EXFLAG_SS) != 0;
  return described;
}

// Subject, issuer, the key's pin and the subject-alternative names of the server certificate,
// the names as their DER bytes: the relay's own rules read them.
void describeCertificate(X509* certificate, TlsHandshake& report) {
  report.subject = nameText(X509_get_subject_name(certificate));
  report.issuer = nameText(X509_get_issuer_name(certificate));
  report.chain.push_back(chainCertificate(certificate));
  const std::string& key = report.chain.back().publicKeyInfo;
  if (!key.empty()) {
    unsigned int digestLength = 0;
    report.hasKeyPin = EVP_Digest(key.data(), key.size(), report.keyPin.data(), &digestLength,
                                  EVP_sha256(), nullptr) == 1 &&
                       digestLength == report.keyPin.size();
  }
  int at = X509_get_ext_by_NID(certificate, NID_subject_alt_name, -1);
  if (at < 0) return;
  const ASN1_OCTET_STRING* names = X509_EXTENSION_get_data(X509_get_ext(certificate, at));
  report.subjectAltNames.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(names)),
                                static_cast<std::size_t>(ASN1_STRING_length(names)));
}

// A client certificate's PEM file: the certificate, its key and any intermediates after them.
class PemCertificate {
 public:
  PemCertificate() = default;
  PemCertificate(const PemCertificate&) = delete;
  PemCertificate& operator=(const PemCertificate&) = delete;
  ~PemCertificate() {
    X509_free(certificate);
    EVP_PKEY_free(key);
    for (X509* each : chain) X509_free(each);
  }

  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  std::vector<X509*> chain;
};

std::string storeFolder(CertificateStore store) {
  if (store == CertificateStore::Machine) return "/etc/plomir/certificates/";
  return environmentVariable("HOME").value_or("") + "/.config/plomir/certificates/";
}

std::string utcText(const ASN1_TIME* time) {
  std::tm parts{};
  if (ASN1_TIME_to_tm(time, &parts) != 1) return "";
  char text[32] = "";
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

// Reads the choice's file and judges it against the system's time.
ClientCertificateFound loadClientCertificate(const ClientCertificateChoice& choice,
                                             PemCertificate& pem) {
  ClientCertificateFound found;
  found.place = storeFolder(choice.store) + thumbprintText(choice.thumbprint) + ".pem";
  BIO* file = BIO_new_file(found.place.c_str(), "r");
  if (file == nullptr) {
    found.systemCode = errno;
    found.systemText = std::strerror(errno);
    ERR_clear_error();
    return found;
  }
  pem.certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
  while (X509* more = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) pem.chain.push_back(more);
  BIO_free(file);
  file = BIO_new_file(found.place.c_str(), "r");
  // A key protected by a pass phrase cannot be used by a relay that asks no one: no callback.
  pem.key = file != nullptr ? PEM_read_bio_PrivateKey(
                                  file, nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                            : nullptr;
  BIO_free(file);
  ERR_clear_error();
  Thumbprint digest{};
  unsigned int length = 0;
  if (pem.certificate == nullptr ||
      X509_digest(pem.certificate, EVP_sha1(), digest.data(), &length) != 1 ||
      digest != choice.thumbprint) {
    found.systemText = "the file holds no certificate with this thumbprint";
    return found;
  }
  found.subject = nameText(X509_get_subject_name(pem.certificate));
  found.issuer = nameText(X509_get_issuer_name(pem.certificate));
  found.notAfter = utcText(X509_get0_notAfter(pem.certificate));
  int days = 0, seconds = 0;
  if (ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(pem.certificate)) == 1)
    found.daysLeft = days;
  found.problem = pem.key == nullptr || X509_check_private_key(pem.certificate, pem.key) != 1
                      ? CertificateProblem::NoKey
                  : X509_cmp_current_time(X509_get0_notBefore(pem.certificate)) > 0
                      ? CertificateProblem::NotYetValid
                  : X509_cmp_current_time(X509_get0_notAfter(pem.certificate)) < 0
                      ? CertificateProblem::Expired
                      : CertificateProblem::None;
  ERR_clear_error();
  return found;
}

class TlsStream final : public Stream {
 public:
  TlsStream(std::unique_ptr<Stream> below, Clock& clock, SSL* ssl, std::unique_ptr<Channel> channel)
      : below_(std::move(below)), clock_(clock), ssl_(ssl), channel_(std::move(channel)) {}
  ~TlsStream() override { SSL_free(ssl_); }

  Received receive(std::span<char> into, int timeoutMs) override {
    channel_->readDeadline = clock_.monotonicMs() + timeoutMs;
    std::size_t got = 0;
    if (SSL_read_ex(ssl_, into.data(), into.size(), &got) == 1)
      return {ReceiveStatus::Received, got};
    switch (SSL_get_error(ssl_, 0)) {
      case SSL_ERROR_WANT_READ:
        return {ReceiveStatus::TimedOut};
      case SSL_ERROR_ZERO_RETURN:
        return {ReceiveStatus::Closed};
      default:
        return failed();
    }
  }

  std::ptrdiff_t sendSome(std::string_view bytes) override {
    std::size_t written = 0;
    if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) == 1)
      return static_cast<std::ptrdiff_t>(written);
    failed();
    return channel_->sendGaveUp ? SendGaveUp : -1;
  }

  // The BIO below waits for room itself, within the send bound.
  void waitWritable(int) override {}

  int lastSystemError() const override { return error_; }

  void finish() override {
    channel_->writeAtOnce = true;
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }

 private:
  Received failed() {
    error_ = channel_->lastError != 0 ? channel_->lastError
                                      : static_cast<int>(ERR_peek_last_error() & 0x7FFFFFFF);
    ERR_clear_error();
    bool reset = channel_->lastFailure == ReceiveStatus::Reset;
    return {reset ? ReceiveStatus::Reset : ReceiveStatus::Failed};
  }

  std::unique_ptr<Stream> below_;
  Clock& clock_;
  SSL* ssl_;
  std::unique_ptr<Channel> channel_;
  int error_ = 0;
};

// The verify result counts only where the chain was verified: with a pin it is computed but
// ignored, and would name every other failure "untrusted".
TlsFailure failureOf(SSL* ssl, unsigned long error, bool timedOut, bool verifyChain) {
  if (timedOut) return TlsFailure::TimedOut;
  switch (verifyChain ? SSL_get_verify_result(ssl) : X509_V_OK) {
    case X509_V_OK:
      break;
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
      return TlsFailure::WeakKey;
    case X509_V_ERR_CA_MD_TOO_WEAK:
      return TlsFailure::WeakSignature;
    default:
      return TlsFailure::Untrusted;
  }
  if (ERR_GET_LIB(error) == ERR_LIB_SSL) {
    switch (ERR_GET_REASON(error)) {
      case SSL_R_WRONG_VERSION_NUMBER:
      case SSL_R_PACKET_LENGTH_TOO_LONG:
      case SSL_R_RECORD_LENGTH_MISMATCH:
        return TlsFailure::PlainServer;
      case SSL_R_UNSUPPORTED_PROTOCOL:
      case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        return TlsFailure::ProtocolTooOld;
      case SSL_R_CERTIFICATE_VERIFY_FAILED:
        return TlsFailure::Untrusted;
      default:
        break;
    }
  }
  return TlsFailure::HandshakeFailed;
}

SSL_CTX* makeContext(bool verifyChain);

std::string timedOutText(const TlsClientRequest& request, bool total) {
  return total ? "the handshake took longer than " + std::to_string(request.totalMs) + " ms"
               : "no handshake bytes for " + std::to_string(request.noProgressMs) + " ms";
}

class OpenSslClient final : public TlsClient {
 public:
  ClientCertificateFound findClientCertificate(const ClientCertificateChoice& choice) override {
    PemCertificate pem;
    return loadClientCertificate(choice, pem);
  }

  TlsHandshake handshake(std::unique_ptr<Stream> tcp, const TlsClientRequest& request,
                         Clock& clock) override {
    TlsHandshake report;
    auto channel = std::make_unique<Channel>();
    channel->below = tcp.get();
    channel->clock = &clock;
    channel->sendNoProgressMs = request.sendNoProgressMs;
    channel->pieceLimit = request.pieceLimit;
    channel->extendOnBytesMs = request.noProgressMs;
    channel->handshakeEnd = clock.monotonicMs() + request.totalMs;
    channel->readDeadline =
        std::min(clock.monotonicMs() + request.noProgressMs, channel->handshakeEnd);
    SSL* ssl = SSL_new(contextFor(request.verifyChain));
    BIO* bio = ssl != nullptr ? BIO_new(streamMethod()) : nullptr;
    if (bio == nullptr) {
      SSL_free(ssl);
      throw RunFailure(FailureKind::TlsSetup, "", static_cast<int>(ERR_get_error() & 0x7FFFFFFF),
                       "A TLS session cannot be made");
    }
    BIO_set_data(bio, channel.get());
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio);
    if (!request.serverName.empty()) SSL_set_tlsext_host_name(ssl, request.serverName.c_str());
    if (request.clientCertificate) offer(ssl, *request.clientCertificate);
    bool timedOut = false;
    ERR_clear_error();
    while (SSL_connect(ssl) != 1) {
      if (SSL_get_error(ssl, 0) == SSL_ERROR_WANT_READ &&
          clock.monotonicMs() < channel->readDeadline)
        continue;
      timedOut = SSL_get_error(ssl, 0) == SSL_ERROR_WANT_READ;
      unsigned long error = ERR_peek_last_error();
      report.failure = failureOf(ssl, error, timedOut, request.verifyChain);
      report.systemCode = static_cast<int>(error & 0x7FFFFFFF);
      long verify = request.verifyChain ? SSL_get_verify_result(ssl) : X509_V_OK;
      report.systemText = verify != X509_V_OK ? X509_verify_cert_error_string(verify)
                          : error != 0        ? errorText(error)
                          : timedOut
                              ? timedOutText(request, clock.monotonicMs() >= channel->handshakeEnd)
                              : "the connection ended during the handshake";
      describePeer(ssl, report);
      ERR_clear_error();
      SSL_free(ssl);
      return report;
    }
    channel->extendOnBytesMs = 0;
    report.protocol = SSL_get_version(ssl);
    report.cipher = SSL_get_cipher_name(ssl);
    describePeer(ssl, report);
    describeVerifiedChain(ssl, report);
    // The minimum is set, but the system's policy and the library decide; judge what was made.
    if (SSL_version(ssl) < TLS1_2_VERSION) {
      report.failure = TlsFailure::ProtocolTooOld;
      SSL_free(ssl);
      return report;
    }
    report.stream = std::make_unique<TlsStream>(std::move(tcp), clock, ssl, std::move(channel));
    return report;
  }

 private:
  // Only a certificate found usable is offered; one that went bad since is not, and the server
  // that requires one refuses the handshake.
  static void offer(SSL* ssl, const ClientCertificateChoice& choice) {
    PemCertificate pem;
    if (loadClientCertificate(choice, pem).problem != CertificateProblem::None) return;
    if (SSL_use_certificate(ssl, pem.certificate) != 1 || SSL_use_PrivateKey(ssl, pem.key) != 1)
      return;
    for (X509* each : pem.chain) SSL_add1_chain_cert(ssl, each);
  }

  // Past the server certificate, up to and including the trust anchor; only a verified chain
  // has one.
  static void describeVerifiedChain(SSL* ssl, TlsHandshake& report) {
    STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl);
    for (int i = 1; chain != nullptr && i < sk_X509_num(chain); ++i)
      report.chain.push_back(chainCertificate(sk_X509_value(chain, i)));
  }

  static void describePeer(SSL* ssl, TlsHandshake& report) {
    X509* certificate = SSL_get1_peer_certificate(ssl);
    if (certificate == nullptr) return;
    describeCertificate(certificate, report);
    X509_free(certificate);
  }

  // Made on first use: loading the system's roots costs milliseconds a pinned run needn't pay.
  static SSL_CTX* contextFor(bool verifyChain) {
    static SSL_CTX* roots = nullptr;
    static SSL_CTX* pins = nullptr;
    SSL_CTX*& context = verifyChain ? roots : pins;
    if (context == nullptr) context = makeContext(verifyChain);
    if (context == nullptr)
      throw RunFailure(FailureKind::TlsSetup, "", static_cast<int>(ERR_get_error() & 0x7FFFFFFF),
                       "TLS cannot be set up");
    return context;
  }
};

SSL_CTX* makeContext(bool verifyChain) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) return nullptr;
  bool ready = SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1;
  // Set here, not left to the system's configuration (OPENSSL_CONF can lower it); the relay's
  // own rule, which is stricter, is judged on the chain after the handshake.
  SSL_CTX_set_security_level(context, 2);
  SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(context, SSL_MODE_AUTO_RETRY);
  // A ticket would be kept for a session the relay never resumes.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  if (verifyChain) {
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    ready = ready && SSL_CTX_set_default_verify_paths(context) == 1;
  } else {
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  }
  if (ready) return context;
  SSL_CTX_free(context);
  return nullptr;
}

}  // namespace

TlsClient& systemTls() {
  // No exit-time clean-up by the library: a connection the relay leaves open until the process
  // ends is released after it would have run.
  static OpenSslClient* client = [] {
    if (OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr) != 1 ||
        streamMethod() == nullptr)
      return static_cast<OpenSslClient*>(nullptr);
    return new OpenSslClient();
  }();
  if (client == nullptr)
    throw RunFailure(FailureKind::TlsSetup, "", static_cast<int>(ERR_get_error() & 0x7FFFFFFF),
                     "TLS cannot be set up");
  return *client;
}

}  // namespace plomir::platform
