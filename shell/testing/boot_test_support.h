#pragma once
// Helpers of the boot tests: the probe module's image and renamed copies of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace boot_test {

inline const char* kProbeSoname = "libovix_boot_probe.so";

inline std::vector<uint8_t> ReadModule(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_FALSE(bytes.empty()) << "cannot read " << path;
  return bytes;
}

inline std::vector<uint8_t> ProbeImage() { return ReadModule(OVIX_BOOT_PROBE_MODULE); }

// A different module, "libovix_boot_probe_second.so", registering "BootProbeSecond".
inline const char* kSecondProbeSoname = "libovix_boot_probe_second.so";
inline std::vector<uint8_t> SecondProbeImage() { return ReadModule(OVIX_BOOT_PROBE_SECOND_MODULE); }

// Stands for a module's verified signature in tests that load images directly.
inline std::vector<uint8_t> IdentityOf(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> id(64);
  for (size_t i = 0; i < image.size(); ++i) id[i % id.size()] = static_cast<uint8_t>(id[i % id.size()] * 31 + image[i]);
  id.push_back(static_cast<uint8_t>(image.size()));
  return id;
}

// The probe under another soname of the same length.
inline std::vector<uint8_t> RenamedProbe(const std::string& soname) {
  auto bytes = ProbeImage();
  const std::string from = kProbeSoname;
  EXPECT_EQ(soname.size(), from.size());
  for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), from.begin(), from.end())) != bytes.end();)
    it = std::copy(soname.begin(), soname.end(), it);
  return bytes;
}

// Descriptors of this process open on anonymous memory files.
inline size_t OpenMemoryFiles() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(e.path(), ec).string();
    if (target.rfind("/memfd:", 0) == 0) ++n;
  }
  return n;
}

}  // namespace boot_test
