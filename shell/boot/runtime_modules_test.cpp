#include "shell/boot/runtime_modules.h"

#include <elf.h>
#include <gtest/gtest.h>

#include "engine/assets/templates.h"
#include "shell/boot/boot_test_support.h"

namespace {

using boot_test::OpenMemoryFiles;
using boot_test::ProbeImage;
using boot_test::RenamedProbe;

TEST(RuntimeModulesTest, ReadsTheSonameOfAModuleAndNothingFromOtherBytes) {
  auto image = ProbeImage();
  EXPECT_EQ(RuntimeModules::ReadSoname(image), boot_test::kProbeSoname);

  std::vector<std::pair<std::string, std::vector<uint8_t>>> bad = {
      {"empty", {}},
      {"text", std::vector<uint8_t>(200, 'x')},
      {"header only", std::vector<uint8_t>(image.begin(), image.begin() + sizeof(Elf64_Ehdr))},
      {"first kilobyte", std::vector<uint8_t>(image.begin(), image.begin() + 1024)},
  };
  auto wrongMachine = image;
  wrongMachine[offsetof(Elf64_Ehdr, e_machine)] ^= 0x40;
  bad.emplace_back("another machine", wrongMachine);
  auto hugeOffset = image;
  for (size_t i = 0; i < 8; ++i) hugeOffset[offsetof(Elf64_Ehdr, e_phoff) + i] = 0xff;
  bad.emplace_back("program headers past the end", hugeOffset);
  for (const auto& [name, bytes] : bad) EXPECT_FALSE(RuntimeModules::ReadSoname(bytes)) << name;
}

TEST(RuntimeModulesTest, LoadsFromMemoryOnceAndRefusesADifferentModuleOfTheSameName) {
  auto image = ProbeImage();
  auto first = RuntimeModules::Load(image);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.name, boot_test::kProbeSoname);
  EXPECT_TRUE(RuntimeModules::IsLoaded(first.name));
  EXPECT_TRUE(engine::ComponentTypes::Find("BootProbe")) << "its initialisers registered into this program's registry";
  EXPECT_EQ(OpenMemoryFiles(), 0u) << "the memory file is closed";

  auto again = RuntimeModules::Load(image);
  EXPECT_TRUE(again.ok);
  EXPECT_TRUE(again.alreadyLoaded);

  auto changed = image;
  changed.push_back(0);
  auto other = RuntimeModules::Load(changed);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.error, "a different module named libovix_boot_probe.so is already loaded");
}

TEST(RuntimeModulesTest, TheLoadersRefusalComesBackAsTheReason) {
  auto broken = RenamedProbe("libovix_boot_prXbe.so");
  broken[EI_OSABI] = 0x61;  // an ABI the loader does not run
  auto r = RuntimeModules::Load(broken);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("ABI"), std::string::npos) << r.error;
  EXPECT_FALSE(RuntimeModules::IsLoaded("libovix_boot_prXbe.so"));
  EXPECT_EQ(OpenMemoryFiles(), 0u) << "the memory file is closed";

  auto garbage = RuntimeModules::Load(std::vector<uint8_t>(300, 1));
  EXPECT_FALSE(garbage.ok);
  EXPECT_EQ(garbage.error, "not a shared library with a soname for this machine");
}

}  // namespace
