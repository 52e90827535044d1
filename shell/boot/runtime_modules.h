#pragma once
// Game-logic modules: shared libraries loaded from memory (an anonymous memory file handed to
// the dynamic loader; nothing is written to disk). A module's static initialisers register its
// types with the host's registries, so it needs no entry point. Its name is its soname.
//
// Modules stay loaded for the life of the process: the types they registered point into them.
// Loading an image whose soname is already loaded does not load a second copy: the same image
// (by SHA-256) is accepted as it is, a different one is refused.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

class RuntimeModules {
 public:
  struct Result {
    bool ok = false;
    std::string name;   // the soname
    std::string error;  // why it was refused
    bool alreadyLoaded = false;
  };

  RuntimeModules() = delete;

  static Result Load(std::span<const uint8_t> image);
  static bool IsLoaded(const std::string& name);
  // Closes a module and forgets it. Only for modules that registered nothing (benchmarks).
  static bool Unload(const std::string& name);

  // The soname of a 64-bit ELF shared-library image of this machine, or nullopt.
  static std::optional<std::string> ReadSoname(std::span<const uint8_t> image);
};
