#pragma once
// The locator's lookup table: keys (accepted forms of content paths) to source paths, the
// bytes of every key and source in one arena. Keys are found through one open-addressed array
// of 8-byte slots {hash tag, key number}; a key's bytes and source sit in a list in the order
// the keys came. The first mapping of a key wins.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Storage for large arrays, on huge pages where the system offers them: a large locator's slot
// array spans tens of megabytes read at random, which would otherwise miss the TLB on most reads.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* p, size_t bytes) noexcept;

template <class T>
struct LargeArrayAllocator {
  using value_type = T;
  LargeArrayAllocator() = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargeArrayAllocator<U>&) const noexcept {
    return true;
  }
};

class PathTable {
 public:
  PathTable() = default;

  void Clear();
  // Room for this many keys, and key bytes, without growing.
  void Reserve(size_t keys, size_t bytes = 0);

  // Bytes in the table's arena.
  struct Span {
    uint32_t offset;
    uint32_t length;
  };

  // Adds a source path, keyed by itself and by each alias (where not mapped already); returns
  // its index. An alias that starts the source or an earlier alias shares its bytes. The keys
  // go into the table a few keys later, in order (their slots load meanwhile); Find sees them
  // at once.
  uint32_t AddSource(std::string_view source, std::span<const std::string_view> aliases = {});
  // The same over bytes stored already (a caller that knows which keys share bytes stores each
  // run once).
  Span Store(std::string_view bytes) { return Span{Append(bytes), static_cast<uint32_t>(bytes.size())}; }
  uint32_t AddStored(Span source, std::span<const Span> aliases);
  // Maps the key to a source unless the key is mapped already.
  void AddKey(std::string_view key, uint32_t source);
  // Puts the keys still waiting into the table.
  void Flush();

  // The source path a key maps to.
  std::optional<std::string_view> Find(std::string_view key) const;
  std::string_view Source(uint32_t index) const;

  size_t keys() {
    Flush();
    return keys_.size();
  }
  size_t sources() const { return sources_.size(); }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t tag = 0;       // the hash's high half
    uint32_t key = kEmpty;  // index into keys_
  };
  struct Key {
    Span bytes;
    uint32_t source;
  };

  static uint64_t Hash(std::string_view key);
  static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  std::string_view View(uint32_t offset, uint32_t length) const { return std::string_view(arena_).substr(offset, length); }
  std::string_view View(Span s) const { return View(s.offset, s.length); }
  uint32_t Append(std::string_view bytes);
  // The slot holding the key, or the empty slot where it would go.
  size_t Probe(std::string_view key, uint64_t hash) const;
  void Prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[static_cast<size_t>(hash) & (slots_.size() - 1)]); }
  // Maps the key at `bytes` (appended first when `append`) unless it is mapped.
  void Put(std::string_view key, uint64_t hash, Span bytes, bool append, uint32_t source);
  void Grow(size_t capacity);
  // A key whose bytes are in the arena already, for the table a few keys later.
  void Queue(Span bytes, uint64_t hash, uint32_t source);

  // Keys waiting for the table, oldest at pendingFront_ (a ring of up to kLookahead).
  struct Pending {
    Span bytes;
    uint64_t hash;
    uint32_t source;
  };
  static constexpr size_t kLookahead = 48;

  std::string arena_;
  std::vector<Span> sources_;
  std::vector<Slot, LargeArrayAllocator<Slot>> slots_;
  std::vector<Key> keys_;
  std::vector<Pending> pending_;
  size_t pendingFront_ = 0;
};
