#pragma once
// Turns a built game-logic module into its stored asset (signed, then scrambled with the
// loader's margin), makes signing keys and writes the public key into an app.json's build
// settings.
//
//   ovix_module_signer keygen --key KEY.pem [--if-missing]
//   ovix_module_signer sign --key KEY.pem --in libgame.so --out hotfix.bytes
//   ovix_module_signer settings --key KEY.pem --in app.json --out app.json
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>

#include "shell/boot/hotfix_image.h"

namespace module_signer {

class SignerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes a new private key (owner-only permissions); with `keepExisting` an existing file is
// kept. True when a key was written.
bool WriteNewKey(const std::filesystem::path& keyFile, bool keepExisting);
SigningKey ReadKey(const std::filesystem::path& keyFile);
// Signs and scrambles a shared library with a soname; throws SignerError.
void SignModule(const SigningKey& key, const std::filesystem::path& module, const std::filesystem::path& asset);
// Copies app.json with buildSettings.HotfixPublicKey set to the key's public half.
void WriteSettings(const SigningKey& key, const std::filesystem::path& in, const std::filesystem::path& out);

// The command line; returns the exit code (64 for bad usage, 1 for a failure).
int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace module_signer
