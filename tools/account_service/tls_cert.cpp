/*
 * Makes a P-256 key and a certificate signed with that same key, and writes both as PEM files.
 * MakeSelfSignedCertificate sets the certificate's fields, adds the extensions through
 * AddExtension and signs last, because the signature covers everything set before it. The failures
 * it checks for go through Fail, which throws.
 */
#include "tools/account_service/tls_cert.h"

#include "base/crypto.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace account_service {
namespace {

using KeyPtr = base::crypto::Pkey;
using CertPtr = base::crypto::Cert;
using BnPtr = base::crypto::Bignum;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("self-signed certificate: " + what); }

// The certificate is passed as both issuer and subject, since it signs itself. The "hash" key
// identifier is computed from its public key, so the key must be set before this is called.
void AddExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  base::crypto::CertExtension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  if (!ext) Fail("bad extension " + value);
  X509_add_ext(cert, ext.get(), -1);
}

bool IsIpAddress(const std::string& name) {
  unsigned char buf[16];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

// Opens for writing with the given mode, replacing any earlier file.
FILE* OpenForWrite(const std::filesystem::path& path, mode_t mode) {
  // The mode given to open counts only for a new file and is reduced by the umask; fchmod also
  // sets it on a file that was already there.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) Fail("cannot write " + path.string());
  ::fchmod(fd, mode);
  FILE* f = ::fdopen(fd, "w");
  // fdopen takes over the descriptor only when it succeeds, so here it must be closed by hand.
  if (!f) {
    ::close(fd);
    Fail("cannot write " + path.string());
  }
  return f;
}

}  // namespace

CertificateFiles MakeSelfSignedCertificate(const std::filesystem::path& dir, const std::vector<std::string>& names, int days) {
  if (names.empty()) Fail("no names");
  std::filesystem::create_directories(dir);

  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) Fail("cannot make a key");
  CertPtr cert(X509_new());
  if (!cert) Fail("cannot make a certificate");
  // The field counts from zero: 2 means X.509 version 3, which extensions need.
  X509_set_version(cert.get(), 2);
  BnPtr serial(BN_new());
  if (!serial || !BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
    Fail("cannot make a serial number");
  // Starting an hour back lets a client with a slightly slow clock accept the certificate at once.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(days) * 86400L);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(names[0].c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), subject);

  std::string alt;
  for (const auto& n : names) {
    if (!alt.empty()) alt += ',';
    alt += (IsIpAddress(n) ? "IP:" : "DNS:") + n;
  }
  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  AddExtension(cert.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), NID_subject_alt_name, alt);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) Fail("cannot sign");

  CertificateFiles files{(dir / "cert.pem").string(), (dir / "key.pem").string()};
  FILE* kf = OpenForWrite(files.keyFile, 0600);
  bool key_ok = PEM_write_PrivateKey(kf, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose stands first so that it runs even after a failed write; it also reports errors from
  // flushing the buffer.
  key_ok = std::fclose(kf) == 0 && key_ok;
  FILE* cf = OpenForWrite(files.certFile, 0644);
  bool cert_ok = PEM_write_X509(cf, cert.get()) == 1;
  cert_ok = std::fclose(cf) == 0 && cert_ok;
  if (!key_ok || !cert_ok) Fail("cannot write the files");
  return files;
}

}  // namespace account_service
