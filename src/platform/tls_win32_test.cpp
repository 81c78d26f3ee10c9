// The Windows TLS through a fake of the functions it loads from secur32.dll: the statuses that
// Microsoft documents and Wine never returns, and what the relay does on each (the handshake's
// verdict, the bytes sent, how a read ends). crypt32 stays the system's own, but for the store
// calls that find a client certificate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "src/platform/system_calls_win32.h"
#include "src/platform/tls.h"
#include "tests/support/fake_clock.h"

namespace plomir::platform {
namespace {

// A self-signed P-256 certificate for relay.example: openssl req -x509 -new -key ec.key
// -subj /CN=relay.example -days 3650 -addext subjectAltName=DNS:relay.example -outform der
constexpr const char* CertificateHex =
    "3082019e30820145a00302010202144c8a8499facdc0f6b4be3e1dbec79255df95b572300a06082a8648ce3d"
    "04030230183116301406035504030c0d72656c61792e6578616d706c65301e170d3236313231353136323934"
    "345a170d3336313231323136323934345a30183116301406035504030c0d72656c61792e6578616d706c6530"
    "59301306072a8648ce3d020106082a8648ce3d03010703420004b2c84b73d266c4005af136dc68458bea2ea9"
    "878abbcf08858b4da36fb13ee9c0a96daef491d8932943bf5956c53f40b435e04a38119408f15bc821b4f48a"
    "5635a36d306b301d0603551d0e04160414cf23f4ad28656a4923c7be162c55e90ffcfa7306301f0603551d23"
    "041830168014cf23f4ad28656a4923c7be162c55e90ffcfa7306300f0603551d130101ff040530030101ff30"
    "180603551d110411300f820d72656c61792e6578616d706c65300a06082a8648ce3d04030203470030440220"
    "11b6bc60506fb58580da05efdeeef7fa11545a8510c24ce18fd6ee93917ab91502205882ceff36e055a6268f"
    "3b15e52d7811f23e8bf049a6a531bda329dec2a7ca5b";

std::string bytesOf(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// One call of InitializeSecurityContextW as SChannel would answer it.
struct Step {
  SECURITY_STATUS status;
  std::string token;  // the output token to send
};

// What the fake SChannel does next, and what it was handed; functions in the table take no
// context of their own.
struct Script {
  std::deque<Step> steps;
  std::vector<std::string> inputs;  // each call's input token
  std::deque<SECURITY_STATUS> decrypts;
  PCCERT_CONTEXT certificate = nullptr;
};
Script script;

std::string firstBuffer(PSecBufferDesc description) {
  if (description == nullptr || description->cBuffers == 0) return "";
  const SecBuffer& buffer = description->pBuffers[0];
  return std::string(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
}

SECURITY_STATUS SEC_ENTRY initialize(PCredHandle, PCtxtHandle, SEC_WCHAR*, unsigned long,
                                     unsigned long, unsigned long, PSecBufferDesc input,
                                     unsigned long, PCtxtHandle, PSecBufferDesc output,
                                     unsigned long*, PTimeStamp) {
  script.inputs.push_back(firstBuffer(input));
  Step step = script.steps.front();
  script.steps.pop_front();
  if (!step.token.empty()) {
    char* token = new char[step.token.size()];
    std::memcpy(token, step.token.data(), step.token.size());
    output->pBuffers[0].pvBuffer = token;
    output->pBuffers[0].cbBuffer = static_cast<unsigned long>(step.token.size());
  }
  return step.status;
}

SECURITY_STATUS SEC_ENTRY query(PCtxtHandle, unsigned long attribute, void* into) {
  if (attribute == SECPKG_ATTR_CONNECTION_INFO)
    static_cast<SecPkgContext_ConnectionInfo*>(into)->dwProtocol = SP_PROT_TLS1_2_CLIENT;
  if (attribute == SECPKG_ATTR_REMOTE_CERT_CONTEXT)
    *static_cast<PCCERT_CONTEXT*>(into) = ::CertDuplicateCertificateContext(script.certificate);
  if (attribute == SECPKG_ATTR_STREAM_SIZES)
    *static_cast<SecPkgContext_StreamSizes*>(into) = {5, 0, 16384, 4, 1};
  return SEC_E_OK;
}

// A record decrypts to what follows its 5-byte header, as long as the header says; bytes after
// it are handed back as SECBUFFER_EXTRA, as SChannel does.
SECURITY_STATUS SEC_ENTRY decrypt(PCtxtHandle, PSecBufferDesc description, unsigned long,
                                  unsigned long*) {
  SECURITY_STATUS status = script.decrypts.front();
  script.decrypts.pop_front();
  if (status != SEC_E_OK) return status;
  SecBuffer* buffers = description->pBuffers;
  auto* record = static_cast<unsigned char*>(buffers[0].pvBuffer);
  unsigned long size = buffers[0].cbBuffer;
  unsigned long length = std::min<unsigned long>((record[3] << 8) | record[4], size - 5);
  buffers[0] = {5, SECBUFFER_STREAM_HEADER, record};
  buffers[1] = {length, SECBUFFER_DATA, record + 5};
  if (size > 5 + length) buffers[3] = {size - 5 - length, SECBUFFER_EXTRA, record + 5 + length};
  return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY encrypt(PCtxtHandle, unsigned long, PSecBufferDesc, unsigned long) {
  return SEC_E_OK;
}
SECURITY_STATUS SEC_ENTRY done(PCtxtHandle) {
  return SEC_E_OK;
}
SECURITY_STATUS SEC_ENTRY freeBuffer(void* buffer) {
  delete[] static_cast<char*>(buffer);
  return SEC_E_OK;
}
SECURITY_STATUS SEC_ENTRY control(PCtxtHandle, PSecBufferDesc) {
  return SEC_E_OK;
}
SECURITY_STATUS SEC_ENTRY acquire(LPWSTR, LPWSTR, unsigned long, void*, void*, SEC_GET_KEY_FN,
                                  void*, PCredHandle, PTimeStamp) {
  return SEC_E_OK;
}
SECURITY_STATUS SEC_ENTRY release(PCredHandle) {
  return SEC_E_OK;
}

// The server's side: hands out its records one read at a time, keeps what the client sent.
class Peer final : public Stream {
 public:
  Peer(testing::FakeClock& clock, std::deque<std::string> records, std::string& sent)
      : clock_(clock), records_(std::move(records)), sent_(sent) {}
  Received receive(std::span<char> into, int timeoutMs) override {
    if (records_.empty()) {
      clock_.nowMs += timeoutMs;
      return {ReceiveStatus::TimedOut};
    }
    std::string record = records_.front();
    records_.pop_front();
    std::memcpy(into.data(), record.data(), record.size());
    return {ReceiveStatus::Received, record.size()};
  }
  std::ptrdiff_t sendSome(std::string_view bytes) override {
    sent_ += bytes;
    return static_cast<std::ptrdiff_t>(bytes.size());
  }
  void waitWritable(int) override {}
  int lastSystemError() const override { return 0; }

 private:
  testing::FakeClock& clock_;
  std::deque<std::string> records_;
  std::string& sent_;  // outlives the peer, which a failed handshake closes
};

class FakeSchannel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string der = bytesOf(CertificateHex);
    script = Script{};
    script.certificate =
        ::CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                       static_cast<DWORD>(der.size()));
    ASSERT_NE(script.certificate, nullptr);
    table.InitializeSecurityContextW = initialize;
    table.QueryContextAttributesW = query;
    table.DecryptMessage = decrypt;
    table.EncryptMessage = encrypt;
    table.DeleteSecurityContext = done;
    table.FreeContextBuffer = freeBuffer;
    table.ApplyControlToken = control;
    table.AcquireCredentialsHandleW = acquire;
    table.FreeCredentialsHandle = release;
    calls = systemCalls();
    calls.tls.sspi = &table;
    calls.tlsFound = true;
    replaceSystemCalls(&calls);
  }
  void TearDown() override {
    replaceSystemCalls(nullptr);
    ::CertFreeCertificateContext(script.certificate);
  }

  // A pinned handshake (no chain to build) against the records.
  TlsHandshake handshake(std::deque<std::string> records) {
    return systemTls().handshake(std::make_unique<Peer>(clock, std::move(records), sent),
                                 {.serverName = "relay.example",
                                  .verifyChain = false,
                                  .noProgressMs = 5000,
                                  .totalMs = 20000,
                                  .sendNoProgressMs = 50000,
                                  .pieceLimit = 65536},
                                 clock);
  }

  testing::FakeClock clock;
  std::string sent;
  SecurityFunctionTableW table{};
  SystemCalls calls;
};

const std::string ServerHello = "\x16server-hello";
const std::string ServerFinished = "\x14server-finished";

// InitializeSecurityContext (Schannel): SEC_I_INCOMPLETE_CREDENTIALS when the server asked for
// a client certificate and none was supplied; the client calls again, on the same input.
// https://learn.microsoft.com/windows/win32/secauthn/initializesecuritycontext--schannel
TEST_F(FakeSchannel, AServerAskingForAClientCertificateIsAnsweredWithout) {
  script.steps = {{SEC_I_CONTINUE_NEEDED, "hello"},
                  {SEC_I_INCOMPLETE_CREDENTIALS, ""},
                  {SEC_I_CONTINUE_NEEDED, "finished"},
                  {SEC_E_OK, ""}};
  TlsHandshake made = handshake({ServerHello, ServerFinished});
  EXPECT_EQ(made.failure, TlsFailure::None);
  EXPECT_NE(made.stream, nullptr);
  EXPECT_EQ(sent, "hellofinished");
  EXPECT_EQ(script.inputs,
            (std::vector<std::string>{"", ServerHello, ServerHello, ServerFinished}));
}

// The same page: SEC_E_UNSUPPORTED_FUNCTION and SEC_E_ALGORITHM_MISMATCH when the two sides share
// no protocol version, as Windows answers a server that offers only TLS 1.0 or 1.1.
TEST_F(FakeSchannel, AVersionMismatchIsAProtocolTooOldAndOtherFailuresAreFailures) {
  struct Case {
    SECURITY_STATUS status;
    TlsFailure failure;
  };
  for (const Case& c : {Case{SEC_E_UNSUPPORTED_FUNCTION, TlsFailure::ProtocolTooOld},
                        Case{SEC_E_ALGORITHM_MISMATCH, TlsFailure::ProtocolTooOld},
                        Case{SEC_E_ILLEGAL_MESSAGE, TlsFailure::HandshakeFailed}}) {
    script.steps = {{SEC_I_CONTINUE_NEEDED, "hello"}, {c.status, ""}};
    TlsHandshake made =
        handshake({"\x15"
                   "alert"});
    EXPECT_EQ(made.failure, c.failure) << std::hex << c.status;
    EXPECT_EQ(made.systemCode, static_cast<int>(c.status));
    EXPECT_EQ(made.stream, nullptr);
  }
}

// DecryptMessage (Schannel): SEC_I_RENEGOTIATE asks for a renegotiation the relay refuses;
// SEC_I_CONTEXT_EXPIRED is the server's close_notify (Wine gives an empty success for it).
// https://learn.microsoft.com/windows/win32/secauthn/decryptmessage--schannel
TEST_F(FakeSchannel, AReadEndsOnRenegotiationCloseAndPlainTextAtOnce) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string record;
    std::deque<SECURITY_STATUS> decrypts;
    ReceiveStatus status;
  };
  for (const Case& c : {
           Case{"data", "\x17\x03\x03\x00\x02OK"s, {SEC_E_OK}, ReceiveStatus::Received},
           Case{"renegotiation",
                "\x16\x03\x03\x00\x01x"s,
                {SEC_I_RENEGOTIATE},
                ReceiveStatus::Failed},
           Case{"close_notify",
                "\x15\x03\x03\x00\x02xx"s,
                {SEC_I_CONTEXT_EXPIRED},
                ReceiveStatus::Closed},
           Case{"empty success", "\x17\x03\x03\x00\x00"s, {SEC_E_OK}, ReceiveStatus::Closed},
           Case{"plain text", "Conectado\x03", {}, ReceiveStatus::Failed},
       }) {
    script.steps = {{SEC_I_CONTINUE_NEEDED, "hello"}, {SEC_E_OK, ""}};
    script.decrypts = c.decrypts;
    TlsHandshake made = handshake({ServerHello, c.record});
    ASSERT_NE(made.stream, nullptr) << c.name;
    std::int64_t start = clock.nowMs;
    char into[64];
    EXPECT_EQ(made.stream->receive(into, 50000).status, c.status) << c.name;
    EXPECT_EQ(clock.nowMs, start) << c.name << ": waited";
  }
}

// DecryptMessage (Schannel): SEC_E_INCOMPLETE_MESSAGE until a whole record has come, and
// SECBUFFER_EXTRA for the bytes of the next one; record sizes are SChannel's own on Windows.
TEST_F(FakeSchannel, RecordsSplitOrSharedAcrossReadsAreTakenWhole) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::deque<std::string> records;
    std::deque<SECURITY_STATUS> decrypts;
  };
  for (const Case& c : {
           Case{"a record in two reads",
                {"\x17\x03\x03\x00\x04OK"s, "OK"},
                {SEC_E_INCOMPLETE_MESSAGE, SEC_E_OK}},
           Case{"two records in one read",
                {"\x17\x03\x03\x00\x02OK\x17\x03\x03\x00\x02OK"s},
                {SEC_E_OK, SEC_E_OK}},
       }) {
    script.steps = {{SEC_I_CONTINUE_NEEDED, "hello"}, {SEC_E_OK, ""}};
    script.decrypts = c.decrypts;
    std::deque<std::string> records = c.records;
    records.push_front(ServerHello);
    TlsHandshake made = handshake(records);
    ASSERT_NE(made.stream, nullptr) << c.name;
    std::string plain;
    char into[64];
    for (Received got; plain.size() < 4 &&
                       (got = made.stream->receive(into, 5000)).status == ReceiveStatus::Received;)
      plain.append(into, got.bytes);
    EXPECT_EQ(plain, "OKOK") << c.name;
    EXPECT_TRUE(script.decrypts.empty()) << c.name;
  }
}

}  // namespace
}  // namespace plomir::platform

namespace plomir::platform {
namespace {

// What the fake certificate store answers, and what it was asked.
struct StoreScript {
  bool opens = true;
  bool holds = true;
  DWORD keyError = 0;  // CryptAcquireCertificatePrivateKey's error; 0: the key is usable
  LONG time = 0;       // CertVerifyTimeValidity: -1 not yet valid, 1 expired
  DWORD openFlags = 0;
  DWORD keyFlags = 0;
  PCCERT_CONTEXT certificate = nullptr;
};
StoreScript store;

HCERTSTORE WINAPI openStore(LPCSTR, DWORD, HCRYPTPROV_LEGACY, DWORD flags, const void*) {
  store.openFlags = flags;
  if (store.opens) return reinterpret_cast<HCERTSTORE>(&store);
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}
BOOL WINAPI closeStore(HCERTSTORE, DWORD) {
  return TRUE;
}
PCCERT_CONTEXT WINAPI findCertificate(HCERTSTORE, DWORD, DWORD, DWORD, const void*,
                                      PCCERT_CONTEXT) {
  if (store.holds) return ::CertDuplicateCertificateContext(store.certificate);
  ::SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  return nullptr;
}
BOOL WINAPI acquireKey(PCCERT_CONTEXT, DWORD flags, void*, HCRYPTPROV_OR_NCRYPT_KEY_HANDLE*, DWORD*,
                       BOOL*) {
  store.keyFlags = flags;
  if (store.keyError == 0) return TRUE;
  ::SetLastError(store.keyError);
  return FALSE;
}
LONG WINAPI verifyTime(LPFILETIME, PCERT_INFO) {
  return store.time;
}

// CertOpenStore, CertFindCertificateInStore, CryptAcquireCertificatePrivateKey and
// CertVerifyTimeValidity as Windows answers them: what Wine never shows is a key the account may
// not read (a LocalMachine\My key without the grant) or one that would need a PIN (refused under
// CRYPT_ACQUIRE_SILENT_FLAG with NTE_SILENT_CONTEXT).
// https://learn.microsoft.com/windows/win32/api/wincrypt/nf-wincrypt-cryptacquirecertificateprivatekey
TEST(StoreCertificate, TellsWhyACertificateCannotBeOffered) {
  std::string der = bytesOf(CertificateHex);
  store = StoreScript{};
  store.certificate = ::CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
  ASSERT_NE(store.certificate, nullptr);
  SystemCalls calls = systemCalls();
  calls.tls.openStore = openStore;
  calls.tls.closeStore = closeStore;
  calls.tls.findCertificate = findCertificate;
  calls.tls.acquireKey = acquireKey;
  calls.tls.verifyTime = verifyTime;
  calls.tlsFound = true;
  replaceSystemCalls(&calls);
  struct Case {
    const char* name;
    StoreScript script;
    CertificateStore where;
    CertificateProblem problem;
    int systemCode;
  };
  for (const Case& c : std::vector<Case>{
           {"usable", {}, CertificateStore::User, CertificateProblem::None, 0},
           {"no store",
            {.opens = false},
            CertificateStore::Machine,
            CertificateProblem::Missing,
            ERROR_FILE_NOT_FOUND},
           {"not in the store",
            {.holds = false},
            CertificateStore::User,
            CertificateProblem::Missing,
            static_cast<int>(CRYPT_E_NOT_FOUND)},
           {"a machine key without the grant",
            {.keyError = ERROR_ACCESS_DENIED},
            CertificateStore::Machine,
            CertificateProblem::NoKey,
            ERROR_ACCESS_DENIED},
           {"a key that needs a PIN",
            {.keyError = static_cast<DWORD>(NTE_SILENT_CONTEXT)},
            CertificateStore::User,
            CertificateProblem::NoKey,
            static_cast<int>(NTE_SILENT_CONTEXT)},
           {"not yet valid",
            {.time = -1},
            CertificateStore::User,
            CertificateProblem::NotYetValid,
            0},
           {"expired", {.time = 1}, CertificateStore::User, CertificateProblem::Expired, 0},
       }) {
    SCOPED_TRACE(c.name);
    PCCERT_CONTEXT certificate = store.certificate;
    store = c.script;
    store.certificate = certificate;
    ClientCertificateFound found = systemTls().findClientCertificate({{}, c.where});
    EXPECT_EQ(found.problem, c.problem);
    EXPECT_EQ(found.systemCode, c.systemCode);
    bool machine = c.where == CertificateStore::Machine;
    EXPECT_EQ(found.place, machine ? "LocalMachine\\My" : "CurrentUser\\My");
    EXPECT_EQ(store.openFlags & (CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_SYSTEM_STORE_CURRENT_USER),
              machine ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER);
    EXPECT_NE(store.openFlags & CERT_STORE_READONLY_FLAG, 0u);
    if (c.script.opens && c.script.holds) {
      EXPECT_NE(found.subject.find("relay.example"), std::string::npos) << found.subject;
      EXPECT_NE(store.keyFlags & CRYPT_ACQUIRE_SILENT_FLAG, 0u);
    }
  }
  replaceSystemCalls(nullptr);
  ::CertFreeCertificateContext(store.certificate);
}

}  // namespace
}  // namespace plomir::platform
