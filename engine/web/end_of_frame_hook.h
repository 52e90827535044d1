#pragma once
// An end-of-frame hook that costs the frame loop no allocation, with a token telling whether it
// is still registered.
//
// The frame loop copies each hook it runs, every frame: a hook whose closure holds an owning
// pointer (to find out when the engine let it go) allocates and frees a copy each frame. Here the
// hook's closure holds nothing but plain values (a raw pointer at most); what it needs kept is
// held by a second hook of the same engine that the frame loop never runs (a pause hook that
// does nothing), so it goes with the engine's hooks, as the closure's capture would have.
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/engine.h"

namespace engine {

// Registers `fn` as an end-of-frame hook of the current engine; `keep` lives as long as the
// hook. The returned token expires when the engine's hooks are destroyed (Engine::Reset, exit).
// `id`, when given, receives the frame hook's id (see Engine::SetFrameHookWaiting).
template <class Fn>
std::weak_ptr<void> AddEndOfFrameHook(Fn fn, std::shared_ptr<void> keep = nullptr, uint64_t* id = nullptr) {
  static_assert(std::is_trivially_copyable_v<Fn> && sizeof(Fn) <= sizeof(void*),
                "the hook's closure must copy without allocating: capture at most one raw pointer");
  auto anchor = std::make_shared<std::shared_ptr<void>>(std::move(keep));
  std::weak_ptr<void> token = anchor;
  Engine& e = Engine::Get();
  const uint64_t keeper = e.AddPauseHook([anchor](bool) {});
  try {
    const uint64_t hook = e.AddFrameHook(FramePhase::EndOfFrame, std::function<void()>(std::move(fn)));
    if (id) *id = hook;
  } catch (...) {
    e.RemoveFrameHook(keeper);
    throw;
  }
  return token;
}

}  // namespace engine
