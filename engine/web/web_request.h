#pragma once
// Web requests: GET, POST of a URL-encoded form and DELETE over HTTP and HTTPS.
//
//   auto req = engine::WebRequest::Get(url + "?a=" + engine::EscapeDataString(a));
//   req->timeout = 20;
//   co_await req->SendWebRequest();
//   if (req->result() == engine::WebRequest::Result::Success) Use(req->text());
//
// Transfers run on one worker thread that owns libcurl's multi handle, so connects, TLS
// handshakes and reads cost the main thread nothing. Requests reach it through a locked queue;
// finished transfers come back through another and are delivered on the main thread at the end
// of the frame (end-of-frame hook), in the order they finished: a request is never seen done
// before the end of the frame in which it was sent. Connections are reused, and so are TLS
// sessions (a new connection to a server met before resumes its session). TLS peer and host
// verification are always on; redirects are followed to http and https only (from https to
// https only), at most 5. No proxy is taken from the environment. A POST or DELETE is never sent
// twice by the transport: it gets a connection of its own. Dropping the last handle aborts a
// transfer in flight. The API is main thread only.
//
// Work on an answer that does not need the main thread (decoding, parsing into records) can
// run on the worker too: set `prepare` before sending, read `prepared()` once done.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/routine.h"

namespace engine {

// RFC 3986 percent-encoding for a query component: unreserved characters (letters, digits,
// "-._~") stay, every other byte becomes "%" and two upper-case hex digits.
std::string EscapeDataString(std::string_view text);
// The same, appended to `out`.
void AppendEscapedData(std::string& out, std::string_view text);

// A form sent as application/x-www-form-urlencoded: fields in the order added, letters, digits
// and "*-._" kept, space as "+", every other byte as "%XX" (so "+", "/" and "=" survive).
class WWWForm {
 public:
  // Throws std::invalid_argument for an empty field name.
  void AddField(const std::string& name, const std::string& value);
  void AddField(const std::string& name, int value);

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  // The encoded body.
  std::string data() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

class WebRequest;
struct WebTransfer;

// Awaiting it suspends the routine until the request is done; resumes with the request.
struct WebRequestAwaiter {
  explicit WebRequestAwaiter(std::shared_ptr<WebRequest> r) : request(std::move(r)) {}
  std::shared_ptr<WebRequest> request;
  bool await_ready() const;
  void await_suspend(Routine::Handle h);
  std::shared_ptr<WebRequest> await_resume() const noexcept { return request; }
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
  struct Key {};

 public:
  enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

  static std::shared_ptr<WebRequest> Get(std::string url);
  static std::shared_ptr<WebRequest> Post(std::string url, const WWWForm& form);
  static std::shared_ptr<WebRequest> Delete(std::string url);

  WebRequest(Key, std::string method, std::string url);
  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Seconds for the whole exchange on the engine's real-time clock, read when sent; 0: none.
  int timeout = 0;
  // A longer body ends the request with a data-processing error.
  size_t maxResponseBytes = 64u << 20;

  // Runs on the worker, once, with the body of an answer that ends the request as Success,
  // before the completion goes back to the main thread; what it returns is `prepared()`. It
  // runs beside the main thread: it must touch no engine object, write no log and share no
  // state with the main thread, and it may be destroyed on the worker (capture values only).
  // So may its value: when the request goes away holding the last reference, the worker
  // frees it, with the body. An exception it throws leaves `prepared()` empty. Not run for a request that
  // ended before its transfer did. Read when sent.
  using Prepare = std::function<std::shared_ptr<void>(std::string_view body)>;
  Prepare prepare;

  // Starts the transfer (once; a second call throws std::logic_error). A request aborted
  // before it was sent stays aborted.
  WebRequestAwaiter SendWebRequest();
  // Ends the request now as a connection error ("Request aborted"); nothing once done.
  void Abort();

  bool isDone() const;
  // Fires when the request is done: a routine waiting on it is parked until then.
  std::shared_ptr<RoutineEvent> doneEvent() { return {shared_from_this(), &done_event_}; }
  Result result() const { return result_; }
  // The HTTP status of the last answer; 0 when none arrived.
  long responseCode() const { return response_code_; }
  // The answer body, also for protocol errors.
  const std::string& text() const;
  std::span<const uint8_t> data() const {
    const std::string& body = text();
    return {reinterpret_cast<const uint8_t*>(body.data()), body.size()};
  }
  // Empty on success; the status line ("HTTP/1.1 404 Not Found") for a protocol error.
  const std::string& error() const { return error_; }
  // What `prepare` returned for a successful answer; empty otherwise.
  const std::shared_ptr<void>& prepared() const;
  const std::string& url() const;
  const std::string& method() const;

  // CA bundle used for peer verification (PEM file); empty: the system's. Process-wide.
  static void SetCertificateAuthorityFile(std::string path);
  static const std::string& CertificateAuthorityFile();
  // Requests in flight.
  static size_t ActiveCount();
  // For test drivers: blocks until the worker has finished every transfer sent so far (their
  // completions then wait for the next end of frame) or `limit` has passed in real time;
  // true when it has.
  static bool WaitForWorker(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  friend class WebPoller;
  void Finish(Result result, std::string error);
  void OnTransferDone();
  void PrefetchDelivery() const;
  void Detach();

  // What a delivery touches comes together, in about two cache lines.
  // The method, the URL and, once sent, the transfer; once delivered, the answer (freed on the
  // worker with the request).
  std::shared_ptr<WebTransfer> job_;
  Result result_ = Result::InProgress;
  long response_code_ = 0;
  bool sent_ = false;
  bool done_ = false;
  bool in_flight_ = false;  // job_ is on the worker
  bool delivered_ = false;  // job_ holds the answer, the main thread's now
  double deadline_ = -1;  // engine real time; < 0: none
  RoutineEvent done_event_;  // fired as done_ is set
  std::string error_;
  std::string upload_;
};

const char* ToString(WebRequest::Result result);

}  // namespace engine
