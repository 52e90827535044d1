#pragma once
// Self-signed certificates for serving HTTPS locally: the certificate is its own CA, so a client
// trusts it by using the certificate file as its CA file.
#include <filesystem>
#include <string>
#include <vector>

namespace account_service {

struct CertificateFiles {
  std::string certFile;  // PEM certificate
  std::string keyFile;   // PEM private key, readable by the owner only
};

// Writes "cert.pem" and "key.pem" into dir (created when missing) for the given names: IP
// addresses or DNS names, the first also the subject's common name. Throws std::runtime_error.
CertificateFiles MakeSelfSignedCertificate(const std::filesystem::path& dir,
                                           const std::vector<std::string>& names = {"127.0.0.1", "localhost"},
                                           int days = 30);

}  // namespace account_service
