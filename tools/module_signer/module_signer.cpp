/*
 * Runs the signer's three commands on files that are read whole into memory. Main parses the
 * options, looks up the required ones and calls the function for the command, which reads with
 * ReadFile, transforms the bytes and writes the result with WriteFileAtomically. Failures travel
 * as exceptions up to Main, which turns them into a message and an exit code. keygen has to run
 * before the other two, and a module and its settings must be made with the same key for the
 * written public key to match the signature.
 */
#include "tools/module_signer/module_signer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "shell/boot/runtime_modules.h"

namespace module_signer {
namespace {

const char* kUsage =
    "usage: ovix_module_signer keygen --key KEY.pem [--if-missing]\n"
    "       ovix_module_signer sign --key KEY.pem --in MODULE.so --out ASSET\n"
    "       ovix_module_signer settings --key KEY.pem --in APP.json --out APP.json";

// Separate from SignerError so that Main can answer a wrong command line with the usage text. Its
// handler must stay before the std::exception one, which would match it too.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw SignerError("cannot read " + p.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes next to the target, then renames, so a failed run leaves no half-written file.
void WriteFileAtomically(const std::filesystem::path& p, const void* data, size_t size, mode_t mode) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  // "out/hotfix.bytes" is written as "out/hotfix.bytes.tmp". The same folder keeps both names on
  // one file system, which rename needs to replace the target in one step.
  auto tmp = p;
  tmp += ".tmp";
  // O_TRUNC clears a leftover temporary file. The mode given here is reduced by the umask and
  // ignored for an existing file, so fchmod sets it again before the first byte is written.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw SignerError("cannot write " + tmp.string() + ": " + std::strerror(errno));
  ::fchmod(fd, mode);
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  // write may accept only part of the data, so each round continues at `done`. An interrupted call
  // is repeated, and a size of zero skips the loop and gives an empty file.
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close and unlink may overwrite errno, so it is saved for the message first.
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw SignerError("cannot write " + tmp.string() + ": " + std::strerror(e));
    }
    done += static_cast<size_t>(n);
  }
  // Some write errors are reported only by close, so the target is not replaced until it has
  // succeeded.
  if (::close(fd) != 0) throw SignerError("cannot write " + tmp.string() + ": " + std::strerror(errno));
  std::error_code ec;
  std::filesystem::rename(tmp, p, ec);
  if (ec) throw SignerError("cannot write " + p.string() + ": " + ec.message());
}

}  // namespace

bool WriteNewKey(const std::filesystem::path& keyFile, bool keepExisting) {
  // Only existence is tested; the kept file is not read or checked to be a key.
  if (keepExisting && std::filesystem::exists(keyFile)) return false;
  auto pem = SigningKey::Generate().ToPem();
  WriteFileAtomically(keyFile, pem.data(), pem.size(), 0600);
  return true;
}

SigningKey ReadKey(const std::filesystem::path& keyFile) {
  auto bytes = ReadFile(keyFile);
  std::string reason;
  auto key = SigningKey::FromPem(std::string(bytes.begin(), bytes.end()), &reason);
  if (!key) throw SignerError(keyFile.string() + ": " + reason);
  return *key;
}

void SignModule(const SigningKey& key, const std::filesystem::path& module, const std::filesystem::path& asset) {
  auto image = ReadFile(module);
  // Checked before sealing and writing, so an unfit input leaves an existing asset as it was.
  if (!RuntimeModules::ReadSoname(image))
    throw SignerError(module.string() + " is not a shared library with a soname for this machine");
  auto sealed = key.Seal(image);
  WriteFileAtomically(asset, sealed.data(), sealed.size(), 0644);
}

void WriteSettings(const SigningKey& key, const std::filesystem::path& in, const std::filesystem::path& out) {
  auto bytes = ReadFile(in);
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception& e) {
    throw SignerError(in.string() + ": " + e.what());
  }
  if (!doc.is_object()) throw SignerError(in.string() + ": not a settings object");
  // A missing section is created, but one of another type is refused, since indexing it by name
  // would throw a JSON type error.
  if (!doc.contains("buildSettings")) doc["buildSettings"] = nlohmann::json::object();
  if (!doc["buildSettings"].is_object()) throw SignerError(in.string() + ": buildSettings is not an object");
  // Replaces a public key from an earlier run. The input has been read completely by now, so `in`
  // and `out` may be the same file.
  doc["buildSettings"][HotfixImage::kPublicKeySetting] = HotfixImage::ToHex(key.PublicKey());
  auto text = doc.dump(2) + "\n";
  WriteFileAtomically(out, text.data(), text.size(), 0644);
}

int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  try {
    if (argc < 2) throw UsageError("no command");
    std::string command = argv[1];
    std::map<std::string, std::string> opts;
    bool ifMissing = false;
    // Options start after the program name and the command. They are parsed before the command is
    // checked, so a bad option is reported first even for an unknown command.
    for (int i = 2; i < argc; ++i) {
      std::string a = argv[i];
      if (a == "--if-missing") {
        ifMissing = true;
      } else if (a == "--key" || a == "--in" || a == "--out") {
        if (i + 1 >= argc) throw UsageError(a + " needs a value");
        // The next argument is taken as it is, even if it starts with dashes. A repeated option
        // keeps its last value.
        opts[a] = argv[++i];
      } else {
        throw UsageError("unknown option " + a);
      }
    }
    // Looks an option up only when a command asks for it, so each command has its own required
    // set. An empty value counts as missing.
    auto need = [&](const char* name) -> std::filesystem::path {
      auto it = opts.find(name);
      if (it == opts.end() || it->second.empty()) throw UsageError(command + " needs " + name);
      return it->second;
    };
    if (command == "keygen") {
      auto file = need("--key");
      out << (WriteNewKey(file, ifMissing) ? "wrote " : "kept ") << file.string() << "\n";
    } else if (command == "sign") {
      // The key is read before --in and --out are looked up, so an unreadable key is reported
      // ahead of a missing option.
      auto key = ReadKey(need("--key"));
      SignModule(key, need("--in"), need("--out"));
      out << "signed " << need("--in").string() << " -> " << need("--out").string() << "\n";
    } else if (command == "settings") {
      auto key = ReadKey(need("--key"));
      WriteSettings(key, need("--in"), need("--out"));
      out << "public key " << HotfixImage::ToHex(key.PublicKey()) << " -> " << need("--out").string() << "\n";
    } else {
      throw UsageError("unknown command " + command);
    }
    return 0;
  } catch (const UsageError& e) {
    err << "ovix_module_signer: " << e.what() << "\n" << kUsage << "\n";
    return 64;
  } catch (const std::exception& e) {
    err << "ovix_module_signer: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace module_signer
