/*
 * Keeps the module registry behind one mutex: registrations add to it, and readers get sorted
 * copies they can use without the lock.
 */
#include "sdk/core/sdk_modules.h"

#include "base/type_name.h"

#include <algorithm>
#include <mutex>

namespace com::zarn::sdk {

// The object is polymorphic, so typeid gives the derived module's class, not the marker's.
std::string HoldOnInitAttribute::ToString() const { return base::TypeName(typeid(*this)); }

const char* EnumName(RecordState s) {
  switch (s) {
    case RecordState::Idle: return "Idle";
    case RecordState::Ready: return "Ready";
    case RecordState::Record: return "Record";
  }
  // Reached for a number outside the enum; callers must check for null before building a string.
  return nullptr;
}

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<ModuleEntry> entries;
};

// Made on first use, so registrations from any static initialiser find it.
Registry& TheRegistry() {
  static Registry r;
  return r;
}

}  // namespace

void ModuleRegistry::Add(ModuleEntry entry) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Scan and insertion share one lock, so two threads cannot both add the same name.
  for (const auto& e : r.entries)
    if (e.name == entry.name) return;
  r.entries.push_back(std::move(entry));
}

bool ModuleRegistry::Remove(const std::string& name) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return std::erase_if(r.entries, [&](const ModuleEntry& e) { return e.name == name; }) > 0;
}

std::vector<ModuleEntry> ModuleRegistry::Entries() {
  std::vector<ModuleEntry> out;
  {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    out = r.entries;
  }
  // Runs on the copy, after the lock is released. Entries (40, "B"), (40, "A"), (10, "Z") come out
  // as Z, A, B.
  std::stable_sort(out.begin(), out.end(), [](const ModuleEntry& a, const ModuleEntry& b) {
    if (a.order != b.order) return a.order < b.order;
    return a.name < b.name;
  });
  return out;
}

std::vector<std::string> ModuleRegistry::Names() {
  std::vector<std::string> out;
  for (const auto& e : Entries()) out.push_back(e.name);
  return out;
}

}  // namespace com::zarn::sdk
