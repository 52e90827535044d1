#pragma once
// The wire under the web-service client: one attempt goes out as a WebAttempt and comes back as
// a WebExchange, which the client polls once per frame. The default transport uses the engine's
// web requests; tests install a scripted one.
#include <memory>
#include <string>

#include "engine/routine.h"
#include "engine/web/web_request.h"
#include "sdk/core/web_api.h"

namespace com::zarn::sdk {

struct WebAttempt {
  HttpVerb verb = HttpVerb::GET;
  std::string url;        // with the query for GET and DELETE
  engine::WWWForm form;   // POST only
  int timeout = 0;        // seconds on the real-time clock; 0: none
  // Work on a successful answer's body that may run off the main thread (see
  // engine::WebRequest::prepare); a transport may also skip it.
  engine::WebRequest::Prepare prepare;
};

// One attempt in flight.
class WebExchange {
 public:
  using Result = engine::WebRequest::Result;
  virtual ~WebExchange() = default;
  virtual bool isDone() const = 0;
  virtual Result result() const = 0;
  // The HTTP status of the answer; 0 when none arrived.
  virtual long responseCode() const = 0;
  virtual const std::string& text() const = 0;
  // Empty on success; the failure's text otherwise.
  virtual const std::string& error() const = 0;
  // What the attempt's `prepare` made of a successful answer; empty when it did not run.
  virtual const std::shared_ptr<void>& prepared() const;
  // Ends the attempt now as a connection error; nothing once done.
  virtual void Abort() = 0;
  // Fires when the attempt is done, for routines that wait on it without a look every frame;
  // null: the transport has none, waiters look every frame.
  virtual std::shared_ptr<engine::RoutineEvent> doneEvent() { return nullptr; }
};

class WebTransport {
 public:
  virtual ~WebTransport() = default;
  // Starts the attempt. It never completes inside this call for the web client: the client
  // looks at it on a later frame.
  virtual std::shared_ptr<WebExchange> Send(const WebAttempt& attempt) = 0;
  // The same with an attempt the caller no longer needs: a transport may take its parts instead
  // of copying them. By default the copying Send.
  virtual std::shared_ptr<WebExchange> Send(WebAttempt&& attempt) { return Send(static_cast<const WebAttempt&>(attempt)); }

  // The transport every request uses; null restores the engine's web requests.
  static void Set(std::shared_ptr<WebTransport> transport);
  static std::shared_ptr<WebTransport> Current();
  // Sends through the current transport; an attempt that cannot start (the transport throws
  // or gives nothing) comes back as a finished connection error.
  static std::shared_ptr<WebExchange> SendAttempt(const WebAttempt& attempt);
  // The same, handing the attempt over (its parts may be gone afterwards).
  static std::shared_ptr<WebExchange> SendAttempt(WebAttempt&& attempt);
};

// Waits for an attempt; always suspends, so a routine never finishes an attempt in the frame it
// was sent. Not an aggregate: GCC 12 destroys a brace-initialised awaiter temporary twice.
class ExchangeDone {
 public:
  explicit ExchangeDone(const std::shared_ptr<WebExchange>& e) : exchange_(e) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(engine::Routine::Handle h);
  void await_resume() const noexcept {}

 private:
  std::weak_ptr<WebExchange> exchange_;
};

// The engine's web requests.
class EngineWebTransport : public WebTransport {
 public:
  std::shared_ptr<WebExchange> Send(const WebAttempt& attempt) override;
  std::shared_ptr<WebExchange> Send(WebAttempt&& attempt) override;
};

}  // namespace com::zarn::sdk
