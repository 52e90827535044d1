#include "shell/resources/path_table.h"

#include <array>
#include <functional>
#include <limits>
#include <stdexcept>

void PathTable::Clear() {
  arena_.clear();
  sources_.clear();
  slots_.clear();
  used_ = 0;
}

void PathTable::Reserve(size_t keys) {
  size_t capacity = 16;
  while (capacity / 2 < keys + 1) capacity *= 2;  // at most half full
  if (capacity > slots_.size()) Grow(capacity);
}

uint64_t PathTable::Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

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
    if (s.source == kEmpty) return i;
    if (s.tag == tag && View(s.offset, s.length) == key) return i;
  }
}

void PathTable::Prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[static_cast<size_t>(hash) & (slots_.size() - 1)]); }

void PathTable::Grow(size_t capacity) {
  std::vector<Slot> old(capacity);
  old.swap(slots_);
  const size_t mask = capacity - 1;
  for (const Slot& s : old) {
    if (s.source == kEmpty) continue;
    // The position comes from the low half of the hash, which the slot does not keep.
    size_t i = static_cast<size_t>(Hash(View(s.offset, s.length))) & mask;
    while (slots_[i].source != kEmpty) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void PathTable::Put(std::string_view key, uint64_t hash, Span bytes, bool append, uint32_t source) {
  const size_t slot = Probe(key, hash);
  if (slots_[slot].source != kEmpty) return;  // the first wins
  if (append) bytes.offset = Append(key);
  slots_[slot] = Slot{Tag(hash), bytes.offset, bytes.length, source};
  ++used_;
  if (used_ * 2 > slots_.size()) Grow(slots_.size() * 2);
}

uint32_t PathTable::AddSource(std::string_view source, std::span<const std::string_view> aliases) {
  if (sources_.size() >= kEmpty) throw std::length_error("the locator table is full");
  if (slots_.empty()) Grow(16);
  const auto index = static_cast<uint32_t>(sources_.size());
  const Span bytes{Append(source), static_cast<uint32_t>(source.size())};
  sources_.push_back(bytes);

  // The hashes first, so that every slot this line needs is loading before the first probe.
  constexpr size_t kBatch = 8;
  std::array<uint64_t, kBatch> hashes{};
  const size_t batch = std::min(aliases.size(), kBatch);
  const uint64_t own = Hash(source);
  Prefetch(own);
  for (size_t i = 0; i < batch; ++i) Prefetch(hashes[i] = Hash(aliases[i]));

  Put(source, own, bytes, false, index);
  std::array<Span, kBatch> stored{};  // where each alias's bytes went (length 0: not stored)
  for (size_t i = 0; i < aliases.size(); ++i) {
    const std::string_view alias = aliases[i];
    const uint64_t hash = i < batch ? hashes[i] : Hash(alias);
    const auto length = static_cast<uint32_t>(alias.size());
    // Shares the bytes of the source or of an earlier alias it starts.
    std::optional<Span> shared;
    if (source.substr(0, alias.size()) == alias) shared = Span{bytes.offset, length};
    for (size_t j = 0; !shared && j < std::min(i, batch); ++j)
      if (stored[j].length >= length && View(stored[j].offset, stored[j].length).substr(0, length) == alias) shared = Span{stored[j].offset, length};
    const size_t before = arena_.size();
    Put(alias, hash, shared.value_or(Span{0, length}), !shared, index);
    if (i < batch) stored[i] = shared ? *shared : (arena_.size() > before ? Span{static_cast<uint32_t>(before), length} : Span{0, 0});
  }
  return index;
}

void PathTable::AddKey(std::string_view key, uint32_t source) {
  if (slots_.empty()) Grow(16);
  Put(key, Hash(key), Span{0, static_cast<uint32_t>(key.size())}, true, source);
}

std::optional<std::string_view> PathTable::Find(std::string_view key) const {
  if (slots_.empty()) return std::nullopt;
  const Slot& s = slots_[Probe(key, Hash(key))];
  if (s.source == kEmpty) return std::nullopt;
  return Source(s.source);
}

std::string_view PathTable::Source(uint32_t index) const {
  const Span& s = sources_.at(index);
  return View(s.offset, s.length);
}
