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

inline std::vector<uint8_t> ProbeImage() {
  std::ifstream in(OVIX_BOOT_PROBE_MODULE, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_FALSE(bytes.empty()) << "cannot read " << OVIX_BOOT_PROBE_MODULE;
  return bytes;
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
