// Puts a PFX file's certificate with its key, or a DER certificate without one, into the user's
// or the machine's "My" store, as an administrator's enrolment would; for the TLS table under Wine,
// whose certutil -importpfx does nothing. Usage: plomir_import_certificate user|machine FILE.
// Exit status 0 when the certificate is in the store.
#include <windows.h>
// After windows.h.
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  bool machine = std::wstring(argv[1]) == L"machine";
  std::ifstream file(argv[2], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
  PCCERT_CONTEXT certificate = nullptr;
  if (::PFXIsPFXBlob(&blob)) {
    // Exportable: Wine's SChannel hands the key to its TLS library by exporting it, and refuses
    // the credentials otherwise; Windows needs no such key.
    HCERTSTORE imported = ::PFXImportCertStore(
        &blob, L"", CRYPT_EXPORTABLE | (machine ? CRYPT_MACHINE_KEYSET : CRYPT_USER_KEYSET));
    if (imported != nullptr) certificate = ::CertEnumCertificatesInStore(imported, nullptr);
  } else {
    certificate = ::CertCreateCertificateContext(X509_ASN_ENCODING, blob.pbData, blob.cbData);
  }
  HCERTSTORE store = ::CertOpenStore(
      CERT_STORE_PROV_SYSTEM_W, 0, 0,
      machine ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER, L"MY");
  // Wine keeps what was added to a system store only once it is committed.
  bool added = certificate != nullptr && store != nullptr &&
               ::CertAddCertificateContextToStore(store, certificate,
                                                  CERT_STORE_ADD_REPLACE_EXISTING, nullptr) &&
               ::CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  return added ? 0 : 1;
}
