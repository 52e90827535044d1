#include "engine/object.h"

#include <atomic>

namespace engine {
namespace {
int64_t NextId() {
  static std::atomic<int64_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

Object::Object() { instance_id_ = NextId(); }
// The virtual bases were made by the most derived class, copied or fresh: set both fields.
Object::Object(const Object& other) {
  name_ = other.name_;
  instance_id_ = NextId();
}
Object::~Object() = default;

}  // namespace engine
