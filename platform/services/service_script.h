#pragma once
// Scripted outcomes for the stand-ins that answer on the main thread: how one operation ends
// (answer, failure or a throw inside the call) and how many frames its delivery waits.
//
//   ServiceScripts<Op> scripts;
//   scripts.Set(Op::Login, ServiceScript::Failure("denied"));   // stays until replaced
//   scripts.Queue(Op::Login, ServiceScript::Answer());          // used once, then the standing one
//   ServiceScript s = scripts.Next(Op::Login);
//   PostAfter(s.delay_frames, [] { ... });   // runs at the start of a later frame, never inside the call
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace services {

struct ServiceScript {
  enum class Kind { Answer, Failure, Throw };
  Kind kind = Kind::Answer;
  // The answer's or failure's text (nullopt: none given), or the thrown exception's message.
  std::optional<std::string> text;
  // Further frames before the delivery: 0 delivers at the start of the next frame.
  int delay_frames = 0;

  static ServiceScript Answer(std::optional<std::string> text = std::nullopt, int delay_frames = 0) {
    return {Kind::Answer, std::move(text), delay_frames};
  }
  static ServiceScript Failure(std::optional<std::string> text = std::nullopt, int delay_frames = 0) {
    return {Kind::Failure, std::move(text), delay_frames};
  }
  static ServiceScript Throw(std::string message) { return {Kind::Throw, std::move(message), 0}; }

  // Throws std::runtime_error(text) for a Throw script.
  void ThrowIfScripted() const {
    if (kind == Kind::Throw) throw std::runtime_error(text.value_or(""));
  }
};

// Per-operation scripts: queued ones first, each used once; then the standing one; else the default.
template <class Op>
class ServiceScripts {
 public:
  void Set(Op op, ServiceScript s) { standing_[op] = std::move(s); }
  void Queue(Op op, ServiceScript s) { queued_[op].push_back(std::move(s)); }
  ServiceScript Next(Op op) {
    if (auto it = queued_.find(op); it != queued_.end() && !it->second.empty()) {
      ServiceScript s = std::move(it->second.front());
      it->second.pop_front();
      return s;
    }
    if (auto it = standing_.find(op); it != standing_.end()) return it->second;
    return {};
  }
  void Clear() {
    standing_.clear();
    queued_.clear();
  }

 private:
  std::map<Op, ServiceScript> standing_;
  std::map<Op, std::deque<ServiceScript>> queued_;
};

// Runs `fn` on the main thread at the start of the frame `delay_frames` after the next one,
// through Engine::Post (an engine reset drops it).
void PostAfter(int delay_frames, std::function<void()> fn);

}  // namespace services
