/*
 * Sends single request attempts through a replaceable transport and wraps each one as an exchange
 * that callers can poll, abort or await. SendAttempt uses the transport in one shared slot, filled
 * with the engine's own on first use, and turns a std::exception or a null exchange into a
 * finished connection error, so the caller gets a non-null exchange. ExchangeDone then parks a
 * routine until its exchange is done.
 */
#include "sdk/core/web_transport.h"

#include "engine/component_pool.h"
#include "engine/engine.h"

namespace com::zarn::sdk {
namespace {

class EngineExchange : public WebExchange {
 public:
  explicit EngineExchange(std::shared_ptr<engine::WebRequest> request) : request_(std::move(request)) {}
  bool isDone() const override { return request_->isDone(); }
  Result result() const override { return request_->result(); }
  long responseCode() const override { return request_->responseCode(); }
  const std::string& text() const override { return request_->text(); }
  const std::string& error() const override { return request_->error(); }
  const std::shared_ptr<void>& prepared() const override { return request_->prepared(); }
  void Abort() override { request_->Abort(); }
  // With an event the waiting routine needs no repeated isDone test.
  std::shared_ptr<engine::RoutineEvent> doneEvent() override { return request_->doneEvent(); }

 private:
  std::shared_ptr<engine::WebRequest> request_;
};

std::shared_ptr<WebTransport>& Slot() {
  static std::shared_ptr<WebTransport> slot;
  return slot;
}

}  // namespace

// Returns a reference, so the null default has to be a static object.
const std::shared_ptr<void>& WebExchange::prepared() const {
  static const std::shared_ptr<void> none;
  return none;
}

// The copy is needed because the overload below moves the address and the prepare step out of its
// argument.
std::shared_ptr<WebExchange> EngineWebTransport::Send(const WebAttempt& attempt) { return Send(WebAttempt(attempt)); }

std::shared_ptr<WebExchange> EngineWebTransport::Send(WebAttempt&& attempt) {
  // The address moves into the request: the main thread neither copies it nor frees it (the
  // request's transfer is freed on the web worker).
  std::shared_ptr<engine::WebRequest> req;
  switch (attempt.verb) {
    case HttpVerb::POST: req = engine::WebRequest::Post(std::move(attempt.url), attempt.form); break;
    case HttpVerb::DELETE: req = engine::WebRequest::Delete(std::move(attempt.url)); break;
    case HttpVerb::GET:
    default: req = engine::WebRequest::Get(std::move(attempt.url)); break;
  }
  // Both settings go in before SendWebRequest starts the transfer.
  req->timeout = attempt.timeout;
  req->prepare = std::move(attempt.prepare);
  req->SendWebRequest();
  return std::allocate_shared<EngineExchange>(engine::ComponentAllocator<EngineExchange>{}, std::move(req));
}

// Setting null makes the next Current create the engine transport again.
void WebTransport::Set(std::shared_ptr<WebTransport> transport) { Slot() = std::move(transport); }

std::shared_ptr<WebTransport> WebTransport::Current() {
  auto& slot = Slot();
  if (!slot) slot = std::make_shared<EngineWebTransport>();
  return slot;
}

namespace {

// An attempt the transport could not start.
class FailedExchange : public WebExchange {
 public:
  explicit FailedExchange(std::string error) : error_(std::move(error)) {}
  bool isDone() const override { return true; }
  Result result() const override { return Result::ConnectionError; }
  long responseCode() const override { return 0; }
  const std::string& text() const override { return text_; }
  const std::string& error() const override { return error_; }
  void Abort() override {}

 private:
  std::string text_;
  std::string error_;
};

}  // namespace

namespace {

// Forwarding selects the Send overload: an rvalue attempt may be consumed, a const one stays
// intact.
template <class Attempt>
std::shared_ptr<WebExchange> SendThroughCurrent(Attempt&& attempt) {
  std::shared_ptr<WebExchange> exchange;
  try {
    exchange = WebTransport::Current()->Send(std::forward<Attempt>(attempt));
  } catch (const std::exception& e) {
    exchange = std::make_shared<FailedExchange>(e.what());
  }
  if (!exchange) exchange = std::make_shared<FailedExchange>("no transfer");
  return exchange;
}

}  // namespace

std::shared_ptr<WebExchange> WebTransport::SendAttempt(const WebAttempt& attempt) { return SendThroughCurrent(attempt); }
std::shared_ptr<WebExchange> WebTransport::SendAttempt(WebAttempt&& attempt) { return SendThroughCurrent(std::move(attempt)); }

void ExchangeDone::await_suspend(engine::Routine::Handle h) {
  if (auto e = exchange_.lock()) {
    if (auto event = e->doneEvent()) {
      h.promise().wait = engine::EventWait(std::move(event));
      return;
    }
  }
  // The predicate holds a weak reference, so waiting does not keep the exchange alive. One that
  // has gone counts as done; otherwise the routine would never resume.
  std::weak_ptr<WebExchange> weak = exchange_;
  engine::RoutineWait wait;
  wait.kind = engine::RoutineWait::Kind::Predicate;
  wait.frame = engine::Engine::Get().frameCount();
  wait.predicate = [weak] {
    auto e = weak.lock();
    return !e || e->isDone();
  };
  h.promise().wait = std::move(wait);
}

}  // namespace com::zarn::sdk
