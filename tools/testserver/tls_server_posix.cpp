/*
 * Wraps accepted connections in TLS with OpenSSL, so the conversation code runs unchanged over an
 * encrypted stream. The constructor loads certificate, key and client rules into one context;
 * accept makes a session from it for each client and swaps the client's stream for a TLS one. The
 * plain stream moves inside the new one and keeps the descriptor open for as long as the session
 * uses it.
 */
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <stdexcept>

#include "src/exchange/tls_policy.h"
#include "tools/testserver/tls_server.h"

namespace plomir::testserver {
namespace {

SSL_CTX* contextOf(void* context) {
  return static_cast<SSL_CTX*>(context);
}

// TLS straight on the accepted socket; the plain stream below only keeps the socket owned.
class ServerTlsStream final : public platform::Stream {
 public:
  ServerTlsStream(std::unique_ptr<platform::Stream> below, int fd, SSL* ssl)
      : below_(std::move(below)), fd_(fd), ssl_(ssl) {}
  // The session is freed before below_ closes the socket. SSL_set_fd leaves the descriptor's
  // ownership alone, so it is closed once.
  ~ServerTlsStream() override { SSL_free(ssl_); }

  platform::Received receive(std::span<char> into, int timeoutMs) override {
    // Bytes already decrypted wait inside OpenSSL, where poll cannot see them; without the
    // SSL_pending test the rest of a record could be reported as a timeout.
    if (SSL_pending(ssl_) == 0 && !wait(POLLIN, timeoutMs))
      return {platform::ReceiveStatus::TimedOut};
    std::size_t got = 0;
    if (SSL_read_ex(ssl_, into.data(), into.size(), &got) == 1)
      return {platform::ReceiveStatus::Received, got};
    // SSL_get_error looks at the thread's error queue, so the queue is cleared only afterwards.
    // Left uncleared, old errors would confuse the next call on this thread.
    int error = SSL_get_error(ssl_, 0);
    ERR_clear_error();
    // Part of a record may have come without any data to hand over yet, which is a timeout to the
    // caller and not an end.
    if (error == SSL_ERROR_WANT_READ) return {platform::ReceiveStatus::TimedOut};
    if (error == SSL_ERROR_ZERO_RETURN) return {platform::ReceiveStatus::Closed};
    return {platform::ReceiveStatus::Failed};
  }

  std::ptrdiff_t sendSome(std::string_view bytes) override {
    std::size_t written = 0;
    if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) == 1)
      return static_cast<std::ptrdiff_t>(written);
    ERR_clear_error();
    return -1;
  }

  void waitWritable(int timeoutMs) override { wait(POLLOUT, timeoutMs); }
  int lastSystemError() const override { return 0; }

 private:
  bool wait(short events, int timeoutMs) {
    pollfd watched{fd_, events, 0};
    return ::poll(&watched, 1, timeoutMs) > 0;
  }

  std::unique_ptr<platform::Stream> below_;
  int fd_;
  SSL* ssl_;
};

}  // namespace

TlsServer::TlsServer(const TlsServerSettings& settings) : context_(nullptr) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) throw std::runtime_error("no TLS context");
  context_ = context;
  // It serves whatever certificate a test gives it, weak ones included: the client judges.
  SSL_CTX_set_security_level(context, 0);
  if (settings.onlyTls11) {
    // OpenSSL 3 refuses TLS 1.0 and 1.1 above security level 0, so the cipher list lowers the
    // level as well. The range set below allows both versions.
    SSL_CTX_set_cipher_list(context, "DEFAULT@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION);
  }
  dribble_ = settings.dribbleHandshake;
  onClientCertificate_ = settings.onClientCertificate;
  // A CA takes precedence over clientCertificate and makes a certificate compulsory. Without one,
  // the callback in the other branch returns 1 for every check, so the client's certificate is
  // asked for but its chain is not judged.
  if (!settings.clientCa.empty()) {
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    if (SSL_CTX_load_verify_locations(context, settings.clientCa.c_str(), nullptr) != 1) {
      SSL_CTX_free(context);
      throw std::runtime_error("the client CA cannot be used: " + settings.clientCa);
    }
  } else if (settings.clientCertificate != ClientCertificate::NotAsked)
    SSL_CTX_set_verify(context,
                       settings.clientCertificate == ClientCertificate::Required
                           ? SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT
                           : SSL_VERIFY_PEER,
                       [](int, X509_STORE_CTX*) { return 1; });
  // The certificate goes in first, so that loading the key also checks that the two belong
  // together.
  if (SSL_CTX_use_certificate_chain_file(context, settings.certificateFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, settings.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    // The destructor does not run after a throw here, so the context is freed by hand.
    SSL_CTX_free(context);
    throw std::runtime_error("the certificate or key cannot be used: " + settings.certificateFile);
  }
}

TlsServer::~TlsServer() {
  SSL_CTX_free(contextOf(context_));
}

// Hashes the DER form of the public key and not the whole certificate, so a new certificate for
// the same key keeps its pin. The certificate is borrowed from the context and not freed; the DER
// buffer is allocated by OpenSSL and is.
std::string TlsServer::keyPin() const {
  X509* certificate = SSL_CTX_get0_certificate(contextOf(context_));
  unsigned char* der = nullptr;
  int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
  KeyPin pin{};
  unsigned int size = 0;
  EVP_Digest(der, static_cast<std::size_t>(length), pin.data(), &size, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  return pinText(pin);
}

// A record header that announces 16 KiB, then zeros: the client waits for a record that never
// ends, while every byte restarts its wait for progress.
void dribble(int fd) {
  static constexpr char Record[] = {0x16, 0x03, 0x03, 0x40, 0x00};
  // 64 bytes, one every 3 s, last about 192 s unless the client goes first: the 5 of the header,
  // then 59 zeros.
  for (std::size_t sent = 0; sent < 64; ++sent) {
    char byte = sent < sizeof Record ? Record[sent] : 0;
    // MSG_NOSIGNAL makes a send to a client that has gone return an error instead of raising
    // SIGPIPE, which would end the process.
    if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
    ::poll(nullptr, 0, DribbleGapMs);
  }
}

bool TlsServer::accept(Client& client) {
  int fd = static_cast<int>(client.native);
  if (dribble_) {
    dribble(fd);
    return false;
  }
  SSL* ssl = SSL_new(contextOf(context_));
  // SSL_free accepts null, so one branch serves all three failures. The client's stream has not
  // been touched yet.
  if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    ERR_clear_error();
    return false;
  }
  // The get1 call returns a reference of its own, which must be freed; null means that the client
  // sent no certificate. The buffer cuts a subject off after 255 characters.
  if (X509* certificate = SSL_get1_peer_certificate(ssl)) {
    char subject[256] = "";
    X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
    X509_free(certificate);
    if (onClientCertificate_) onClientCertificate_(subject);
  }
  // The old stream moves into the new one before the assignment, so the socket stays open. native
  // keeps its value, and resetConnection works on a TLS client too.
  client.stream = std::make_unique<ServerTlsStream>(std::move(client.stream), fd, ssl);
  return true;
}

}  // namespace plomir::testserver
