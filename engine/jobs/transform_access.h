#pragma once
// Transform jobs: a step per transform of a list, setting world positions on worker threads.
//
//   TransformAccessList list(transforms);       // keeps the transforms alive
//   auto h = engine::jobs::Schedule(job, list, dependsOn);  // job.Execute(i, access)
//
// Destroyed transforms are skipped. Transforms under one root run on one thread, in list order.
// While the job is unfinished, reading, moving, re-parenting or destroying one of its transforms
// on the main thread completes the job first.
#include <memory>
#include <vector>

#include "engine/jobs/jobs.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene.h"

namespace engine::jobs {

class TransformAccess {
 public:
  explicit TransformAccess(Transform* t) : t_(t) {}
  Vector3 position() const { return t_->position(); }
  void SetPosition(Vector3 world) { t_->SetPosition(world); }
  Vector3 localPosition() const { return t_->localPosition(); }
  void SetLocalPosition(Vector3 p) { t_->SetLocalPosition(p); }

 private:
  Transform* t_;
};

namespace detail {
struct TransformList;
}

class TransformAccessList {
 public:
  TransformAccessList() = default;
  explicit TransformAccessList(const std::vector<Ref<Transform>>& transforms);
  int length() const;
  bool IsCreated() const { return data_ != nullptr; }
  void Dispose() { data_.reset(); }
  // The list's transforms (null where a handle was already dead).
  const std::vector<std::shared_ptr<Transform>>& transforms() const;
  // The list itself, shared (null when not created).
  const std::shared_ptr<detail::TransformList>& shared() const { return data_; }

 private:
  std::shared_ptr<detail::TransformList> data_;
};

namespace detail {
using TransformFn = void (*)(void* job, int index, TransformAccess& access);
JobHandle LaunchTransforms(std::shared_ptr<void> owner, void* job, TransformFn run, const TransformAccessList& list,
                           const JobHandle& dependsOn, std::vector<std::shared_ptr<ArrayBlock>> held);
}  // namespace detail

template <class Job>
JobHandle Schedule(const Job& job, const TransformAccessList& list, const JobHandle& dependsOn = {}) {
  std::vector<std::shared_ptr<detail::ArrayBlock>> held;
  auto copy = detail::CaptureCopy(job, held);
  detail::TransformFn run = [](void* j, int index, TransformAccess& access) { static_cast<Job*>(j)->Execute(index, access); };
  void* raw = copy.get();
  return detail::LaunchTransforms(std::move(copy), raw, run, list, dependsOn, std::move(held));
}

}  // namespace engine::jobs
