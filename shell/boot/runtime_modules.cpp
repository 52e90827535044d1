#include "shell/boot/runtime_modules.h"

#include <dlfcn.h>
#include <elf.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <algorithm>
#include <mutex>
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
  std::vector<uint8_t> identity;
};

// A module's initialisers may load another module.
std::recursive_mutex& Mutex() {
  static std::recursive_mutex m;
  return m;
}

std::map<std::string, Module>& Loaded() {
  static std::map<std::string, Module> loaded;
  return loaded;
}

std::vector<uint8_t> Sha256(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> d(32);
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), d.data(), &len, EVP_sha256(), nullptr);
  return d;
}

template <class T>
bool ReadAt(std::span<const uint8_t> bytes, uint64_t offset, T& out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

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

std::optional<std::string> RuntimeModules::ReadSoname(std::span<const uint8_t> image) {
  Elf64_Ehdr eh;
  if (!ReadAt(image, 0, eh)) return std::nullopt;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_type != ET_DYN || eh.e_machine != kMachine || eh.e_phentsize != sizeof(Elf64_Phdr))
    return std::nullopt;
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
    for (uint16_t i = 0; i < eh.e_phnum; ++i) {
      Elf64_Phdr ph;
      if (!phdr(i, ph) || ph.p_type != PT_LOAD || ph.p_offset > image.size()) continue;
      if (vaddr >= ph.p_vaddr && vaddr - ph.p_vaddr < ph.p_filesz && vaddr - ph.p_vaddr < image.size() - ph.p_offset) return ph.p_offset + (vaddr - ph.p_vaddr);
    }
    return std::nullopt;
  };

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
  size_t len = strnlen(s, static_cast<size_t>(limit - *soname));
  if (len == 0 || len == limit - *soname) return std::nullopt;  // empty or not terminated
  return std::string(s, len);
}

RuntimeModules::Result RuntimeModules::Load(std::span<const uint8_t> image) {
  Result r;
  auto name = ReadSoname(image);
  if (!name) {
    r.error = "not a shared library with a soname for this machine";
    return r;
  }
  r.name = *name;
  std::vector<uint8_t> id = Sha256(image);

  std::lock_guard lock(Mutex());
  if (auto it = Loaded().find(*name); it != Loaded().end()) {
    if (it->second.identity != id) {
      r.error = "a different module named " + *name + " is already loaded";
      return r;
    }
    r.ok = true;
    r.alreadyLoaded = true;
    return r;
  }

  Fd mem{::memfd_create(name->c_str(), MFD_CLOEXEC)};
  if (mem.fd < 0) {
    r.error = std::string("cannot make a memory file: ") + std::strerror(errno);
    return r;
  }
  if (!WriteAll(mem.fd, image, r.error)) return r;
  std::string path = "/proc/self/fd/" + std::to_string(mem.fd);
  dlerror();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    r.error = why ? why : "the dynamic loader refused the module";
    return r;
  }
  Loaded()[*name] = Module{handle, std::move(id)};
  r.ok = true;
  return r;
}

bool RuntimeModules::IsLoaded(const std::string& name) {
  std::lock_guard lock(Mutex());
  return Loaded().count(name) > 0;
}

bool RuntimeModules::Unload(const std::string& name) {
  std::lock_guard lock(Mutex());
  auto it = Loaded().find(name);
  if (it == Loaded().end()) return false;
  ::dlclose(it->second.handle);
  Loaded().erase(it);
  return true;
}
