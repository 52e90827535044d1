/*
 * Drives the signer through Main, as the command line would, and checks exit codes, messages and
 * the files left in a temporary folder. Each test first makes its own key with keygen, because the
 * other commands need one. Signing is checked as a round trip through HotfixImage, not against
 * fixed bytes, since every generated key differs.
 */
#include "tools/module_signer/module_signer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "engine/testing/engine_test_support.h"

namespace module_signer {
namespace {

std::vector<uint8_t> Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The fixture's streams are reused by every Run in a test, so `err` holds the output of the latest
// run only.
class SignerTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> args) {
    // Main skips argv[0], so a program name must come first. It is inserted before the pointers
    // are taken, because inserting can move the strings they point into.
    args.insert(args.begin(), "ovix_module_signer");
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    out.str("");
    err.str("");
    return Main(static_cast<int>(argv.size()), argv.data(), out, err);
  }
  std::filesystem::path Path(const std::string& name) { return dir.path() / name; }

  engine::test_support::TempDir dir;
  std::ostringstream out, err;
};

TEST_F(SignerTest, SignedAssetRestoresAndVerifiesToTheModule) {
  // The test creates neither "keys" nor "out", so it also covers the creation of parent folders.
  auto key = Path("keys/dev.pem").string();
  ASSERT_EQ(Run({"keygen", "--key", key}), 0) << err.str();
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the private key is the owner's only";

  ASSERT_EQ(Run({"sign", "--key", key, "--in", OVIX_BOOT_PROBE_MODULE, "--out", Path("out/hotfix.bytes").string()}), 0) << err.str();
  auto asset = Read(Path("out/hotfix.bytes"));
  auto module = Read(OVIX_BOOT_PROBE_MODULE);
  // Restore changes the asset in place and has to run before Verify, which expects the unscrambled
  // bytes.
  HotfixImage::Restore(asset);
  std::string reason;
  auto size = HotfixImage::Verify(asset, ReadKey(key).PublicKey(), &reason);
  ASSERT_TRUE(size) << reason;
  // Verify returns the module's length within the asset. Cutting the buffer there drops what
  // signing added, and the rest must equal the input byte for byte.
  asset.resize(*size);
  EXPECT_EQ(asset, module);
}

TEST_F(SignerTest, KeygenIfMissingKeepsTheKey) {
  auto key = Path("dev.pem").string();
  ASSERT_EQ(Run({"keygen", "--key", key}), 0);
  auto first = Read(key);
  // Keeping a key is a success too, so a build step can repeat this command without checking for
  // the file.
  EXPECT_EQ(Run({"keygen", "--key", key, "--if-missing"}), 0);
  EXPECT_EQ(Read(key), first);
  EXPECT_EQ(Run({"keygen", "--key", key}), 0);
  // Without --if-missing the same command replaces the key with a different one.
  EXPECT_NE(Read(key), first);
}

TEST_F(SignerTest, SettingsGetThePublicKeyAndKeepEverythingElse) {
  auto key = Path("dev.pem").string();
  ASSERT_EQ(Run({"keygen", "--key", key}), 0);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Run reads it. The two values stand for content outside and inside buildSettings that must
  // survive.
  std::ofstream(Path("app.json")) << R"({"productName": "P", "buildSettings": {"IOS_APPID": "42"}})";
  ASSERT_EQ(Run({"settings", "--key", key, "--in", Path("app.json").string(), "--out", Path("built/app.json").string()}), 0) << err.str();
  std::ifstream in(Path("built/app.json"));
  auto doc = nlohmann::json::parse(in);
  EXPECT_EQ(doc["productName"], "P");
  EXPECT_EQ(doc["buildSettings"]["IOS_APPID"], "42");
  // The setting's name is spelled out here, so a change to kPublicKeySetting makes this test fail.
  EXPECT_EQ(doc["buildSettings"]["HotfixPublicKey"], HotfixImage::ToHex(ReadKey(key).PublicKey()));
}

TEST_F(SignerTest, BadInputFailsWithAReasonAndWritesNothing) {
  auto key = Path("dev.pem").string();
  ASSERT_EQ(Run({"keygen", "--key", key}), 0);
  std::ofstream(Path("notes.txt")) << "not a library";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  // Code 64 marks a wrong command line and 1 a failure while working on files. The row without
  // --out still needs a good key, because the key is read before that option is looked up. Where a
  // message depends on another library's wording, only the file name is expected.
  const std::vector<Case> cases = {
      {{}, 64, "no command"},
      {{"pack"}, 64, "unknown command pack"},
      {{"sign", "--key", key, "--in", Path("notes.txt").string()}, 64, "sign needs --out"},
      {{"sign", "--key", key, "--bogus"}, 64, "unknown option --bogus"},
      {{"sign", "--key", key, "--in", Path("notes.txt").string(), "--out", Path("x.bytes").string()}, 1, "is not a shared library"},
      {{"sign", "--key", Path("notes.txt").string(), "--in", OVIX_BOOT_PROBE_MODULE, "--out", Path("x.bytes").string()}, 1, "notes.txt"},
      {{"settings", "--key", key, "--in", Path("notes.txt").string(), "--out", Path("x.json").string()}, 1, "notes.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), c.code) << err.str();
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
  // Both names were given as --out in failing runs. The input checks come before
  // WriteFileAtomically, so neither file may exist.
  EXPECT_FALSE(std::filesystem::exists(Path("x.bytes")));
  EXPECT_FALSE(std::filesystem::exists(Path("x.json")));
}

}  // namespace
}  // namespace module_signer
