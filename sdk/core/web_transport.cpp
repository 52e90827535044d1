#include "sdk/core/web_transport.h"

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
  void Abort() override { request_->Abort(); }

 private:
  std::shared_ptr<engine::WebRequest> request_;
};

std::shared_ptr<WebTransport>& Slot() {
  static std::shared_ptr<WebTransport> slot;
  return slot;
}

}  // namespace

std::shared_ptr<WebExchange> EngineWebTransport::Send(const WebAttempt& attempt) {
  std::shared_ptr<engine::WebRequest> req;
  switch (attempt.verb) {
    case HttpVerb::POST: req = engine::WebRequest::Post(attempt.url, attempt.form); break;
    case HttpVerb::DELETE: req = engine::WebRequest::Delete(attempt.url); break;
    case HttpVerb::GET:
    default: req = engine::WebRequest::Get(attempt.url); break;
  }
  req->timeout = attempt.timeout;
  req->SendWebRequest();
  return std::make_shared<EngineExchange>(std::move(req));
}

void WebTransport::Set(std::shared_ptr<WebTransport> transport) { Slot() = std::move(transport); }

std::shared_ptr<WebTransport> WebTransport::Current() {
  auto& slot = Slot();
  if (!slot) slot = std::make_shared<EngineWebTransport>();
  return slot;
}

}  // namespace com::zarn::sdk
