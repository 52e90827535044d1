/*
 * Loads shared libraries from bytes in memory and keeps a table of them by soname. ReadSoname
 * takes the name from the ELF tables, Stage copies the image to a memory file, and Load gives that
 * file's path to dlopen, checks what came back and moves the descriptor into the table. Stage
 * touches no shared state, so it can run beside a signature check; the table is used under one
 * lock.
 */
#include "shell/boot/runtime_modules.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
#error "unsupported machine"
#endif

struct Module {
  void* handle = nullptr;
  int fd = -1;  // the memory file, open while the module is loaded
  std::vector<uint8_t> identity;
};

// A module's initialisers may load another module.
std::recursive_mutex& Mutex() {
  // Built on first use, so it is ready even when a static initialiser gets here first.
  static std::recursive_mutex m;
  return m;
}

// Hold Mutex() for every use, including while an iterator into the map is kept.
std::map<std::string, Module>& Loaded() {
  static std::map<std::string, Module> loaded;
  return loaded;
}

// Compares by subtraction after the first test, so a huge offset cannot wrap: with 100 bytes, a
// 64-byte header at offset 40 fails because 60 are left. The copy is needed as the offset may not
// be aligned for T.
template <class T>
bool ReadAt(std::span<const uint8_t> bytes, uint64_t offset, T& out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

// A write may take just part of the bytes, so it goes on from `done`. A return of 0 counts as
// failure, since retrying could loop forever.
bool WriteAll(int fd, std::span<const uint8_t> bytes, std::string& error) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("cannot write the module to memory: ") + std::strerror(errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// May run before the image's signature is checked, so each offset and size read from it is held
// against the image size before use.
std::optional<std::string> RuntimeModules::ReadSoname(std::span<const uint8_t> image) {
  Elf64_Ehdr eh;
  if (!ReadAt(image, 0, eh)) return std::nullopt;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_type != ET_DYN || eh.e_machine != kMachine || eh.e_phentsize != sizeof(Elf64_Phdr))
    return std::nullopt;
  // Also keeps the header positions below from wrapping, as at most 65535 entries are added to
  // this offset.
  if (eh.e_phoff > image.size()) return std::nullopt;

  Elf64_Phdr dynamic{};
  bool haveDynamic = false;
  auto phdr = [&](uint16_t i, Elf64_Phdr& out) { return ReadAt(image, eh.e_phoff + uint64_t{i} * sizeof(Elf64_Phdr), out); };
  for (uint16_t i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    if (!phdr(i, ph)) return std::nullopt;
    if (ph.p_type == PT_DYNAMIC) {
      dynamic = ph;
      haveDynamic = true;
    }
  }
  if (!haveDynamic || dynamic.p_offset > image.size()) return std::nullopt;
  const uint64_t dynamicSize = std::min<uint64_t>(dynamic.p_filesz, image.size() - dynamic.p_offset);

  // A virtual address to a file offset, through the loadable segments.
  auto fileOffset = [&](uint64_t vaddr) -> std::optional<uint64_t> {
    // DT_STRTAB holds an address, not a file position. With a segment at address 0x2000 and file
    // offset 0x1000, 0x2340 becomes 0x1340. The bound is p_filesz, because the rest of a segment
    // in memory has no bytes in the file.
    for (uint16_t i = 0; i < eh.e_phnum; ++i) {
      Elf64_Phdr ph;
      if (!phdr(i, ph) || ph.p_type != PT_LOAD || ph.p_offset > image.size()) continue;
      if (vaddr >= ph.p_vaddr && vaddr - ph.p_vaddr < ph.p_filesz && vaddr - ph.p_vaddr < image.size() - ph.p_offset) return ph.p_offset + (vaddr - ph.p_vaddr);
    }
    return std::nullopt;
  };

  // The entries can come in any order, so all three are gathered before the name is looked up.
  std::optional<uint64_t> strtab, strsz, soname;
  for (uint64_t off = 0; off + sizeof(Elf64_Dyn) <= dynamicSize; off += sizeof(Elf64_Dyn)) {
    Elf64_Dyn d;
    if (!ReadAt(image, dynamic.p_offset + off, d)) return std::nullopt;
    if (d.d_tag == DT_NULL) break;
    if (d.d_tag == DT_STRTAB) strtab = d.d_un.d_ptr;
    if (d.d_tag == DT_STRSZ) strsz = d.d_un.d_val;
    if (d.d_tag == DT_SONAME) soname = d.d_un.d_val;
  }
  if (!strtab || !strsz || !soname || *soname >= *strsz) return std::nullopt;
  auto base = fileOffset(*strtab);
  if (!base || *base > image.size()) return std::nullopt;
  uint64_t limit = std::min<uint64_t>(image.size() - *base, *strsz);
  if (*soname >= limit) return std::nullopt;
  const char* s = reinterpret_cast<const char*>(image.data() + *base + *soname);
  // The scan stops at the table's end: with limit 100 and the name at 90, a length of 10 means no
  // terminator was found.
  size_t len = strnlen(s, static_cast<size_t>(limit - *soname));
  if (len == 0 || len == limit - *soname) return std::nullopt;  // empty or not terminated
  return std::string(s, len);
}

// The source is left with -1, so one object at a time owns the descriptor and closes it.
RuntimeModules::Staged::Staged(Staged&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)), error_(std::move(other.error_)) {}

RuntimeModules::Staged& RuntimeModules::Staged::operator=(Staged&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    error_ = std::move(other.error_);
  }
  return *this;
}

RuntimeModules::Staged::~Staged() {
  if (fd_ >= 0) ::close(fd_);
}

RuntimeModules::Staged RuntimeModules::Stage(std::span<const uint8_t> image) {
  Staged staged;
  auto name = ReadSoname(image);
  if (!name) {
    staged.error_ = "not a shared library with a soname for this machine";
    return staged;
  }
  staged.name_ = *name;
  // The name is a label, so equal names do not clash. MFD_CLOEXEC keeps the descriptor out of
  // programs started by exec.
  const int fd = ::memfd_create(name->c_str(), MFD_CLOEXEC);
  if (fd < 0) {
    staged.error_ = std::string("cannot make a memory file: ") + std::strerror(errno);
    return staged;
  }
  if (!WriteAll(fd, image, staged.error_)) {
    ::close(fd);
    return staged;
  }
  // Set after the whole image is written, so ok() never stands for a partial file.
  staged.fd_ = fd;
  return staged;
}

namespace {

// The answer for a name that is loaded already (the same identity is accepted, another
// refused), or nullopt. Called under the lock.
std::optional<RuntimeModules::Result> IfLoaded(const std::string& name, std::span<const uint8_t> identity) {
  auto it = Loaded().find(name);
  if (it == Loaded().end()) return std::nullopt;
  RuntimeModules::Result r;
  r.name = name;
  // Lengths are compared too: a prefix of the identity does not match.
  if (std::equal(it->second.identity.begin(), it->second.identity.end(), identity.begin(), identity.end())) {
    r.ok = true;
    r.alreadyLoaded = true;
  } else {
    r.error = "a different module named " + name + " is already loaded";
  }
  return r;
}

// The loader mapped the file at `path` for this handle, and no loaded module has the handle.
bool IsTheExpectedImage(void* handle, const std::string& path, std::string& error) {
  // dlopen returns an existing handle when it takes the file for a library it already has, so
  // success alone does not prove that this image was mapped.
  for (const auto& [name, m] : Loaded()) {
    if (m.handle == handle) {
      error = "the dynamic loader handed back the module " + name + " instead";
      return false;
    }
  }
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || path != map->l_name) {
    error = "the dynamic loader handed back another image than " + path;
    return false;
  }
  return true;
}

}  // namespace

RuntimeModules::Result RuntimeModules::Load(Staged&& staged, std::span<const uint8_t> identity) {
  // Taken into a local, so every return but the successful one closes the memory file.
  Staged mem = std::move(staged);
  Result r;
  r.name = mem.name_;
  if (!mem.ok()) {
    r.error = mem.error_.empty() ? "the module was not staged" : mem.error_;
    return r;
  }

  std::lock_guard lock(Mutex());
  // Checked here even if the caller looked before: staging ran outside the lock and the name may
  // have been taken meanwhile.
  if (auto known = IfLoaded(r.name, identity)) return *known;

  std::string path = "/proc/self/fd/" + std::to_string(mem.fd_);
  // Clears an older error, so the text read below belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes a missing symbol fail here, not at its first call. The module's static
  // initialisers run inside this call, with the lock held.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    r.error = why ? why : "the dynamic loader refused the module";
    return r;
  }
  // On a mismatch dlclose gives back just the reference taken above; a module already in the table
  // keeps its own.
  if (!IsTheExpectedImage(handle, path, r.error)) {
    ::dlclose(handle);
    return r;
  }
  // The descriptor must stay open while the module is mapped. Were number 7 freed, the next memory
  // file could get the same /proc/self/fd/7 path and dlopen would answer with the old module.
  Loaded()[r.name] = Module{handle, std::exchange(mem.fd_, -1), std::vector<uint8_t>(identity.begin(), identity.end())};
  r.ok = true;
  return r;
}

RuntimeModules::Result RuntimeModules::Load(std::span<const uint8_t> image, std::span<const uint8_t> identity) {
  // Refused before anything is written when the name is taken.
  if (auto name = ReadSoname(image)) {
    std::lock_guard lock(Mutex());
    if (auto known = IfLoaded(*name, identity)) return *known;
  }
  return Load(Stage(image), identity);
}

bool RuntimeModules::IsLoaded(const std::string& name) {
  std::lock_guard lock(Mutex());
  return Loaded().count(name) > 0;
}

// The library is closed before its descriptor, so the path cannot be reused while the module is
// still mapped.
bool RuntimeModules::Unload(const std::string& name) {
  std::lock_guard lock(Mutex());
  auto it = Loaded().find(name);
  if (it == Loaded().end()) return false;
  ::dlclose(it->second.handle);
  if (it->second.fd >= 0) ::close(it->second.fd);
  Loaded().erase(it);
  return true;
}
