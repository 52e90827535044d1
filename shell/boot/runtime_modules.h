#pragma once
// Game-logic modules: shared libraries loaded from memory (an anonymous memory file handed to
// the dynamic loader; nothing is written to disk). A module's static initialisers register its
// types with the host's registries, so it needs no entry point. Its name is its soname.
//
// Modules stay loaded for the life of the process: the types they registered point into them.
// Each keeps its memory file open as long as it is loaded, so every module has a path of its
// own and the loader really maps each one. A module is identified by the bytes the caller
// gives with it (the verified signature of the image): loading an image whose soname is
// already loaded does not load a second copy; the same identity is accepted as it is, a
// different one is refused.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class RuntimeModules {
 public:
  struct Result {
    bool ok = false;
    std::string name;   // the soname
    std::string error;  // why it was refused
    bool alreadyLoaded = false;
  };

  // An image written to a memory file, not yet handed to the loader. Writing can run on
  // another thread while the image is being checked; the memory file is closed with the
  // object unless Load takes it.
  class Staged {
   public:
    Staged() = default;
    Staged(Staged&& other) noexcept;
    Staged& operator=(Staged&& other) noexcept;
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;
    ~Staged();

    bool ok() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

   private:
    friend class RuntimeModules;
    int fd_ = -1;
    std::string name_;
    std::string error_;
  };

  RuntimeModules() = delete;

  static Staged Stage(std::span<const uint8_t> image);
  // Loads a staged image; `identity` names this exact image (its verified signature).
  static Result Load(Staged&& staged, std::span<const uint8_t> identity);
  static Result Load(std::span<const uint8_t> image, std::span<const uint8_t> identity);
  static bool IsLoaded(const std::string& name);
  // Closes a module and forgets it. Only for modules that registered nothing (benchmarks).
  static bool Unload(const std::string& name);

  // The soname of a 64-bit ELF shared-library image of this machine, or nullopt.
  static std::optional<std::string> ReadSoname(std::span<const uint8_t> image);
};
