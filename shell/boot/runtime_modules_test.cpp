/*
 * Exercises the loader with a real probe library, renamed for each test that stages a valid one.
 * Loaded modules stay in the process-wide table after a test, so a shared name would let one test
 * change another's result. Counts of open memory files before and after each step show who holds a
 * descriptor.
 */
#include "shell/boot/runtime_modules.h"

#include <elf.h>
#include <gtest/gtest.h>

#include "engine/assets/templates.h"
#include "shell/testing/boot_test_support.h"

namespace {

using boot_test::IdentityOf;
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
  // Changes the low byte of the machine number, for example 0x3e (x86-64) to 0x7e, and leaves the
  // rest of the header valid.
  wrongMachine[offsetof(Elf64_Ehdr, e_machine)] ^= 0x40;
  bad.emplace_back("another machine", wrongMachine);
  auto hugeOffset = image;
  // The offset becomes the largest 64-bit value and must be refused before any header position is
  // computed from it.
  for (size_t i = 0; i < 8; ++i) hugeOffset[offsetof(Elf64_Ehdr, e_phoff) + i] = 0xff;
  bad.emplace_back("program headers past the end", hugeOffset);
  for (const auto& [name, bytes] : bad) EXPECT_FALSE(RuntimeModules::ReadSoname(bytes)) << name;
}

TEST(RuntimeModulesTest, LoadsFromMemoryOnceAndRefusesADifferentModuleOfTheSameName) {
  auto image = RenamedProbe("libovix_boot_prAbe.so");  // a name no other test loads
  const size_t before = OpenMemoryFiles();
  auto first = RuntimeModules::Load(image, IdentityOf(image));
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_FALSE(first.alreadyLoaded);
  EXPECT_EQ(first.name, "libovix_boot_prAbe.so");
  EXPECT_TRUE(RuntimeModules::IsLoaded(first.name));
  EXPECT_TRUE(engine::ComponentTypes::Find("BootProbe")) << "its initialisers registered into this program's registry";
  EXPECT_EQ(OpenMemoryFiles(), before + 1) << "the module keeps its memory file";

  // The name is found before staging, so the same identity is accepted without a second memory
  // file.
  auto again = RuntimeModules::Load(image, IdentityOf(image));
  EXPECT_TRUE(again.ok);
  EXPECT_TRUE(again.alreadyLoaded);
  EXPECT_EQ(OpenMemoryFiles(), before + 1) << "nothing staged for a module that is loaded";

  auto changed = image;
  // A byte at the end leaves the ELF tables intact: the soname still reads the same and just the
  // identity differs.
  changed.push_back(0);
  auto other = RuntimeModules::Load(changed, IdentityOf(changed));
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.error, "a different module named libovix_boot_prAbe.so is already loaded");
}

TEST(RuntimeModulesTest, AStagedImageIsClosedUnlessLoaded) {
  const size_t before = OpenMemoryFiles();
  {
    auto staged = RuntimeModules::Stage(boot_test::RenamedProbe("libovix_boot_prYbe.so"));
    ASSERT_TRUE(staged.ok()) << staged.error();
    EXPECT_EQ(staged.name(), "libovix_boot_prYbe.so");
    EXPECT_EQ(OpenMemoryFiles(), before + 1);
  }
  // Leaving the block destroyed the staged object, which closes its file.
  EXPECT_EQ(OpenMemoryFiles(), before);
  EXPECT_FALSE(RuntimeModules::IsLoaded("libovix_boot_prYbe.so"));
  auto bad = RuntimeModules::Stage(std::vector<uint8_t>(300, 1));
  EXPECT_FALSE(bad.ok());
  // The failed stage carries its error into Load, which returns it before looking at the identity.
  auto r = RuntimeModules::Load(std::move(bad), std::vector<uint8_t>(64, 0));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "not a shared library with a soname for this machine");
}

TEST(RuntimeModulesTest, TheLoadersRefusalComesBackAsTheReason) {
  auto broken = RenamedProbe("libovix_boot_prXbe.so");
  // ReadSoname does not look at this byte, so staging succeeds and the refusal has to come from
  // dlopen.
  broken[EI_OSABI] = 0x61;  // an ABI the loader does not run
  const size_t before = OpenMemoryFiles();
  auto r = RuntimeModules::Load(broken, IdentityOf(broken));
  EXPECT_FALSE(r.ok);
  // Looks for one word, since the full sentence belongs to the system's dynamic loader.
  EXPECT_NE(r.error.find("ABI"), std::string::npos) << r.error;
  EXPECT_FALSE(RuntimeModules::IsLoaded("libovix_boot_prXbe.so"));
  EXPECT_EQ(OpenMemoryFiles(), before) << "the memory file is closed";

  // With no soname to look up, the bytes go on to Stage, and its error is the one returned.
  auto garbage = RuntimeModules::Load(std::vector<uint8_t>(300, 1), std::vector<uint8_t>(64, 0));
  EXPECT_FALSE(garbage.ok);
  EXPECT_EQ(garbage.error, "not a shared library with a soname for this machine");
}

}  // namespace
