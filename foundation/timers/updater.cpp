/*
 * Runs registered callbacks once per engine step, from plain event lists and from named strips,
 * which are linked lists of pooled nodes. Static calls that add fetch or create the shared
 * instance, while those that remove act on a live one and otherwise do nothing. Update walks the
 * strips in table order; a strip first named during that walk waits in strips_cache and is merged
 * afterwards, and nodes unlinked during it return to the pool when the walk ends. That lets
 * callbacks add and remove callbacks while they are being run.
 */
#include "foundation/timers/updater.h"

#include "engine/engine.h"

namespace Ovix::Util {

// ---- strip table ----

Updater::LinkStrip* Updater::StripTable::Find(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

// The caller must have checked with Find that the name is new: a second Add would leave the index
// on the first strip. Strips are held by pointer, so the returned reference survives growth of
// order_.
Updater::LinkStrip& Updater::StripTable::Add(const std::string& name) {
  auto strip = std::make_unique<LinkStrip>();
  LinkStrip* raw = strip.get();
  order_.emplace_back(name, std::move(strip));
  // Undoes the append when indexing fails, so both containers keep the same set of strips.
  try {
    index_.emplace(name, raw);
  } catch (...) {
    order_.pop_back();
    throw;
  }
  return *raw;
}

void Updater::StripTable::clear() {
  order_.clear();
  index_.clear();
}

// ---- nodes ----

Updater::LinkNode* Updater::NewNode(FloatAction action) {
  LinkNode* node;
  if (!free_nodes_.empty()) {
    node = free_nodes_.back();
    free_nodes_.pop_back();
  } else {
    // A deque keeps its elements in place when it grows at the end, so node pointers stay valid.
    node = &node_pool_.emplace_back();
  }
  node->action = std::move(action);
  node->next = nullptr;
  node->unlinked = false;
  return node;
}

void Updater::ReleaseNode(LinkNode* node) {
  node->unlinked = true;
  // Reusing the node now would reset its `next` and cut short a walk standing on it, and would
  // replace an action that may still be running.
  if (walks_ > 0) {
    unlinked_nodes_.push_back(node);
    return;
  }
  node->action = nullptr;
  node->next = nullptr;
  free_nodes_.push_back(node);
}

void Updater::ReleaseUnlinked() {
  for (LinkNode* node : unlinked_nodes_) {
    node->action = nullptr;
    node->next = nullptr;
    free_nodes_.push_back(node);
  }
  unlinked_nodes_.clear();
}

void Updater::MergeCache() {
  for (size_t i = 0; i < strips_cache.size(); ++i) {
    LinkStrip& from = strips_cache.at(i);
    LinkStrip* to = strips.Find(strips_cache.name(i));
    if (!to) {
      // Copies just the two end pointers; the nodes belong to the pool, so clearing the cache
      // below does not touch them.
      strips.Add(strips_cache.name(i)) = from;
      continue;
    }
    // Not expected (a strip goes to the cache only when `strips` lacks it), but lose nothing.
    if (!from.first_link) continue;
    if (to->last_link) to->last_link->next = from.first_link;
    else to->first_link = from.first_link;
    to->last_link = from.last_link;
  }
  strips_cache.clear();
}

// ---- instance ----

engine::Ref<Updater> Updater::GetUpdater() {
  if (!updater.alive()) {
    auto go = engine::SceneObject::Create("updater");
    engine::Engine::Get().DontDestroyOnLoad(*go);
    updater = Get(go);
    bCreate = true;
  }
  return updater;
}

engine::Ref<Updater> Updater::Get(const engine::Ref<engine::SceneObject>& go) {
  auto found = go->GetComponent<Updater>();
  if (found.alive()) return found;
  return go->AddComponent<Updater>();
}

void Updater::UpdaterDeinit() {
  if (!updater.alive()) return;
  engine::Destroy(updater->gameObject());
  // Dropped at once, so a later add makes a new instance even if the old object is still waiting
  // to be destroyed.
  updater = nullptr;
  bCreate = false;
}

// Removing never makes the updater: only a live instance is touched.
Updater* Updater::Live() {
  if (!bCreate || !updater.alive()) return nullptr;
  return updater.Get().get();
}

// ---- registration ----

void Updater::AddUpdate(const std::string& p_name, FloatAction p_func, bool p_ignore_time_scale) {
  auto self = GetUpdater().Get();
  if (!self) return;
  if (p_ignore_time_scale) {
    self->onUpdateIgnoreTime.Add(std::move(p_func));
    return;
  }
  if (!p_func) return;
  LinkStrip* strip = self->strips.Find(p_name);
  if (!strip) {
    // The table being walked is never changed during the pass.
    if (!self->inupdatestrips) {
      strip = &self->strips.Add(p_name);
    } else {
      strip = self->strips_cache.Find(p_name);
      if (!strip) strip = &self->strips_cache.Add(p_name);
    }
  }
  // The strip is scanned for an equal callback first, so adding costs time in proportion to its
  // length.
  for (LinkNode* n = strip->first_link; n; n = n->next)
    if (n->action == p_func) return;
  LinkNode* node = self->NewNode(std::move(p_func));
  if (!strip->last_link) {
    strip->first_link = node;
  } else {
    strip->last_link->next = node;
  }
  strip->last_link = node;
}

void Updater::RemoveUpdate(const std::string& p_name, const FloatAction& p_func, bool p_ignore_time_scale) {
  Updater* self = Live();
  if (!self) return;
  if (p_ignore_time_scale) {
    self->onUpdateIgnoreTime.Remove(p_func);
    return;
  }
  LinkStrip* strip = self->strips.Find(p_name);
  if (!strip) return;
  LinkNode* prev = nullptr;
  for (LinkNode* n = strip->first_link; n; prev = n, n = n->next) {
    if (!(n->action == p_func)) continue;
    if (n == strip->first_link) {
      strip->first_link = n->next;
      // For a sole node `next` is null, so both ends become null and the next add starts the strip
      // afresh.
      if (strip->last_link == n) strip->last_link = n->next;
    } else if (n == strip->last_link) {
      strip->last_link = prev;
      prev->next = nullptr;
    } else {
      prev->next = n->next;
    }
    self->ReleaseNode(n);  // keeps its own `next` while a walk may stand on it
    return;
  }
  // Reached when the strip exists but lacks the callback; the unscaled list is then tried. An
  // unknown strip name has returned earlier.
  self->onUpdateIgnoreTime.Remove(p_func);
}

void Updater::AddUpdateUI(FloatAction func, bool IgnoreTimeScale) {
  auto self = GetUpdater().Get();
  if (!self) return;
  if (IgnoreTimeScale) self->onUpdateUIIgnoreTime.Add(std::move(func));
  else self->onUpdateUI.Add(std::move(func));
}

void Updater::RemoveUpdateUI(const FloatAction& func) {
  if (Updater* self = Live()) {
    self->onUpdateUI.Remove(func);
    self->onUpdateUIIgnoreTime.Remove(func);
  }
}

void Updater::AddLateUpdate(Action func) {
  if (auto self = GetUpdater().Get()) self->onLateUpdate.Add(std::move(func));
}

void Updater::RemoveLateUpdate(const Action& func) {
  if (Updater* self = Live()) self->onLateUpdate.Remove(func);
}

void Updater::AddFixedUpdate(Action func) {
  if (auto self = GetUpdater().Get()) self->onFixedUpdate.Add(std::move(func));
}

void Updater::RemoveFixedUpdate(const Action& func) {
  if (Updater* self = Live()) self->onFixedUpdate.Remove(func);
}

void Updater::SetPaused(bool p_value) {
  if (auto self = GetUpdater().Get()) self->paused = p_value;
}

float Updater::AliveTime() { return engine::Time::time(); }
float Updater::unscaleAliveTime() { return engine::Time::realtimeSinceStartup(); }
float Updater::delta() { return engine::Time::deltaTime(); }
float Updater::deltaIgnoreTime() { return engine::Time::unscaledDeltaTime(); }

// ---- frame ----

void Updater::Update() {
  const float scaled = engine::Time::deltaTime();
  const float unscaled = engine::Time::unscaledDeltaTime();
  if (!onUpdateIgnoreTime.empty()) onUpdateIgnoreTime.Invoke(unscaled);

  // An exception leaves the step here; `inupdatestrips` then stays set until the next pass.
  inupdatestrips = true;
  {
    struct Walk {
      Updater& u;
      explicit Walk(Updater& owner) : u(owner) { ++u.walks_; }
      ~Walk() {
        // Runs on an exception too, so the count and the held nodes are put right even when the
        // pass is cut short.
        if (--u.walks_ == 0) u.ReleaseUnlinked();
      }
    } walk(*this);
    for (size_t s = 0; s < strips.size(); ++s) {
      // `next` is read after each action: nodes appended meanwhile run in this pass.
      for (LinkNode* n = strips.at(s).first_link; n; n = n->next)
        if (!n->unlinked) n->action(scaled);
    }
  }
  inupdatestrips = false;
  // Merged after the walk, so a new strip first runs in the next frame.
  if (!strips_cache.empty()) MergeCache();

  if (paused) return;
  if (!onUpdateUI.empty()) onUpdateUI.Invoke(scaled);
  if (!onUpdateUIIgnoreTime.empty()) onUpdateUIIgnoreTime.Invoke(unscaled);
}

void Updater::LateUpdate() {
  if (!onLateUpdate.empty() && !paused) onLateUpdate.Invoke();
}

void Updater::FixedUpdate() {
  if (!onFixedUpdate.empty() && !paused) onFixedUpdate.Invoke();
}

}  // namespace Ovix::Util
