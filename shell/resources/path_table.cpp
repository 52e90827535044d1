#include "shell/resources/path_table.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "base/huge_pages.h"

namespace {
// The first bytes decide most candidates without a call to compare the rest.
bool StartsWith(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  if (prefix.empty()) return true;
  return text[0] == prefix[0] && text.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

void* AllocateLarge(size_t bytes) { return bytes < base::kHugePage ? ::operator new(bytes) : base::AllocateHugePages(bytes); }

void FreeLarge(void* p, size_t bytes) noexcept {
  if (bytes < base::kHugePage) {
    ::operator delete(p);
  } else {
    base::FreeHugePages(p);
  }
}

void PathTable::Clear() {
  arena_.clear();
  sources_.clear();
  slots_.clear();
  keys_.clear();
  pending_.clear();
  pendingFront_ = 0;
}

void PathTable::Reserve(size_t keys, size_t bytes) {
  size_t capacity = 16;
  while (capacity / 4 * 3 < keys + 1) capacity *= 2;  // at most three quarters full
  if (capacity > slots_.size()) Grow(capacity);
  keys_.reserve(keys);
  arena_.reserve(bytes);
}

// Eight bytes at a time, each word folded in by a 64 x 64 -> 128-bit multiply (both halves of
// the result are well mixed: the slot comes from the low half, the tag from the high half).
uint64_t PathTable::Hash(std::string_view key) {
  auto fold = [](uint64_t a, uint64_t b) {
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
  };
  auto word = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  constexpr uint64_t kA = 0xa0761d6478bd642full, kB = 0xe7037ed1a0b428dbull, kC = 0x8ebc6af09c88c6e3ull;
  const char* p = key.data();
  size_t n = key.size();
  uint64_t h = kA ^ n;
  for (; n > 8; p += 8, n -= 8) h = fold(h ^ word(p), kB);
  uint64_t last = 0;
  if (key.size() >= 8) {
    last = word(key.data() + key.size() - 8);  // the last eight bytes, overlapping the words before
  } else if (n > 0) {
    std::memcpy(&last, p, n);
  }
  return fold(h ^ last, kC);
}

uint32_t PathTable::Append(std::string_view bytes) {
  if (bytes.size() > std::numeric_limits<uint32_t>::max() - arena_.size()) throw std::length_error("the locator table is full");
  const auto offset = static_cast<uint32_t>(arena_.size());
  arena_.append(bytes);
  return offset;
}

size_t PathTable::Probe(std::string_view key, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = Tag(hash);
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.key == kEmpty) return i;
    if (s.tag == tag && View(keys_[s.key].bytes) == key) return i;
  }
}


void PathTable::Grow(size_t capacity) {
  if (capacity - 1 > kEmpty) throw std::length_error("the locator table is full");
  std::vector<Slot, LargeArrayAllocator<Slot>> old(capacity);
  old.swap(slots_);
  const size_t mask = capacity - 1;
  // In key order: the key list and arena are read in order. The position comes from the low
  // half of the hash, which the slot does not keep.
  for (uint32_t k = 0; k < keys_.size(); ++k) {
    const uint64_t hash = Hash(View(keys_[k].bytes));
    size_t i = static_cast<size_t>(hash) & mask;
    while (slots_[i].key != kEmpty) i = (i + 1) & mask;
    slots_[i] = Slot{Tag(hash), k};
  }
}

void PathTable::Put(std::string_view key, uint64_t hash, Span bytes, bool append, uint32_t source) {
  const size_t slot = Probe(key, hash);
  if (slots_[slot].key != kEmpty) return;  // the first wins
  if (keys_.size() >= kEmpty) throw std::length_error("the locator table is full");
  if (append) bytes.offset = Append(key);
  slots_[slot] = Slot{Tag(hash), static_cast<uint32_t>(keys_.size())};
  keys_.push_back(Key{bytes, source});
  if (keys_.size() * 4 > slots_.size() * 3) Grow(slots_.size() * 2);
}

uint32_t PathTable::AddSource(std::string_view source, std::span<const std::string_view> aliases) {
  const Span bytes = Store(source);
  // Each alias's bytes: shared with the source or an earlier alias it starts, else appended
  // (also when the key turns out to be mapped already).
  constexpr size_t kShare = 8;
  std::array<Span, kShare> stored{};
  std::vector<Span> spans(aliases.size());
  for (size_t i = 0; i < aliases.size(); ++i) {
    const std::string_view alias = aliases[i];
    const auto length = static_cast<uint32_t>(alias.size());
    std::optional<Span> shared;
    if (StartsWith(View(bytes), alias)) shared = Span{bytes.offset, length};
    for (size_t j = 0; !shared && j < std::min(i, kShare); ++j)
      if (StartsWith(View(stored[j]), alias)) shared = Span{stored[j].offset, length};
    spans[i] = shared ? *shared : Store(alias);
    if (i < kShare) stored[i] = spans[i];
  }
  return AddStored(bytes, spans);
}

uint32_t PathTable::AddStored(Span source, std::span<const Span> aliases) {
  if (sources_.size() >= kEmpty) throw std::length_error("the locator table is full");
  if (slots_.empty()) Grow(16);
  const auto index = static_cast<uint32_t>(sources_.size());
  sources_.push_back(source);
  Queue(source, Hash(View(source)), index);
  for (const Span& alias : aliases) Queue(alias, Hash(View(alias)), index);
  return index;
}

void PathTable::Queue(Span bytes, uint64_t hash, uint32_t source) {
  Prefetch(hash);
  const Pending next{bytes, hash, source};
  if (pending_.size() < kLookahead) {
    pending_.push_back(next);
    return;
  }
  Pending& oldest = pending_[pendingFront_];
  Put(View(oldest.bytes.offset, oldest.bytes.length), oldest.hash, oldest.bytes, false, oldest.source);
  oldest = next;
  if (++pendingFront_ == kLookahead) pendingFront_ = 0;
}

void PathTable::Flush() {
  for (size_t k = 0; k < pending_.size(); ++k) {
    const Pending& p = pending_[(pendingFront_ + k) % pending_.size()];
    Put(View(p.bytes.offset, p.bytes.length), p.hash, p.bytes, false, p.source);
  }
  pending_.clear();
  pendingFront_ = 0;
}

void PathTable::AddKey(std::string_view key, uint32_t source) {
  Flush();  // keeps the first mapping first
  if (slots_.empty()) Grow(16);
  Put(key, Hash(key), Span{0, static_cast<uint32_t>(key.size())}, true, source);
}

std::optional<std::string_view> PathTable::Find(std::string_view key) const {
  if (slots_.empty()) return std::nullopt;
  const uint64_t hash = Hash(key);
  const Slot& s = slots_[Probe(key, hash)];
  if (s.key != kEmpty) return Source(keys_[s.key].source);
  // Keys still waiting, oldest first (the table's keys came before them).
  for (size_t k = 0; k < pending_.size(); ++k) {
    const Pending& p = pending_[(pendingFront_ + k) % pending_.size()];
    if (p.hash == hash && View(p.bytes.offset, p.bytes.length) == key) return Source(p.source);
  }
  return std::nullopt;
}

std::string_view PathTable::Source(uint32_t index) const {
  const Span& s = sources_.at(index);
  return View(s.offset, s.length);
}
