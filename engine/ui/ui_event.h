#pragma once
// Listener lists of the toolkit's widgets (click, value change, end of edit).
#include "engine/delegate.h"

namespace engine::ui {

// Listeners added at run time belong to one widget: a copy of the widget starts with none.
template <class... A>
class UIEvent {
 public:
  using Listener = Delegate<void(A...)>;
  UIEvent() = default;
  UIEvent(const UIEvent&) {}
  UIEvent& operator=(const UIEvent&) { return *this; }

  void AddListener(Listener l) { event_.Add(std::move(l)); }
  void RemoveListener(const Listener& l) { event_.Remove(l); }
  void RemoveAllListeners() { event_.Clear(); }
  void Invoke(A... args) const { event_.Invoke(args...); }
  size_t listenerCount() const { return event_.Count(); }

 private:
  Event<void(A...)> event_;
};

}  // namespace engine::ui
