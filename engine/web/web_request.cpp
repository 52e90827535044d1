#include "engine/web/web_request.h"

#include <curl/curl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <stdexcept>

#include "engine/component_pool.h"
#include "engine/engine.h"
#include "engine/web/end_of_frame_hook.h"

namespace engine {
namespace {

constexpr long kMaxRedirects = 5;
constexpr const char* kProtocols = "http,https";

// Bytes an encoding keeps as they are: letters, digits and `extra`.
struct KeptBytes {
  bool keep[256] = {};
  constexpr explicit KeptBytes(std::string_view extra) {
    for (int c = 'A'; c <= 'Z'; ++c) keep[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) keep[c] = true;
    for (int c = '0'; c <= '9'; ++c) keep[c] = true;
    for (char c : extra) keep[static_cast<unsigned char>(c)] = true;
  }
};
constexpr KeptBytes kUnreserved("-._~");  // a query component
constexpr KeptBytes kFormKeep("*-._");    // a form field

void AppendHex(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char esc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
  out.append(esc, 3);
}

// Appends `text` with every byte `kept` does not keep as %XX, and a space as '+' where
// `spaceAsPlus`: runs of kept bytes go in one piece, skipped four bytes at a time.
void AppendEscaped(std::string& out, std::string_view text, const KeptBytes& kept, bool spaceAsPlus) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const bool* keep = kept.keep;
  const size_t n = text.size();
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    while (i + 4 <= n && keep[p[i]] & keep[p[i + 1]] & keep[p[i + 2]] & keep[p[i + 3]]) i += 4;
    while (i < n && keep[p[i]]) ++i;
    if (i == n) break;
    out.append(text.data() + run, i - run);
    if (spaceAsPlus && p[i] == ' ') out += '+';
    else AppendHex(out, p[i]);
    run = i + 1;
  }
  out.append(text.data() + run, n - run);
}

bool IsHttps(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

}  // namespace

void AppendEscapedData(std::string& out, std::string_view text) { AppendEscaped(out, text, kUnreserved, false); }

std::string EscapeDataString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedData(out, text);
  return out;
}

void WWWForm::AddField(const std::string& name, const std::string& value) {
  if (name.empty()) throw std::invalid_argument("WWWForm: the field name is empty");
  fields_.emplace_back(name, value);
}

void WWWForm::AddField(const std::string& name, int value) { AddField(name, std::to_string(value)); }

std::string WWWForm::data() const {
  size_t size = 0;
  for (const auto& [name, value] : fields_) size += name.size() + value.size() + 2;
  std::string out;
  out.reserve(size + size / 8);
  for (const auto& [name, value] : fields_) {
    if (!out.empty()) out += '&';
    AppendEscaped(out, name, kFormKeep, true);
    out += '=';
    AppendEscaped(out, value, kFormKeep, true);
  }
  return out;
}

const char* ToString(WebRequest::Result result) {
  switch (result) {
    case WebRequest::Result::InProgress: return "InProgress";
    case WebRequest::Result::Success: return "Success";
    case WebRequest::Result::ConnectionError: return "ConnectionError";
    case WebRequest::Result::ProtocolError: return "ProtocolError";
    case WebRequest::Result::DataProcessingError: return "DataProcessingError";
  }
  return "?";
}

// One transfer as the worker sees it, made with its request (which reads its method and URL
// from here, so the URL is kept once). The main thread fills the rest of the request part before
// queueing it and reads the answer part only after taking it back from the completion queue
// (both through the worker's lock); in between only the worker touches it, and nobody writes
// the method or the URL. `owner` is main-thread only: cleared when the request ends early, so a
// late completion is dropped. What the main thread reads of a delivered answer comes first, in
// about two cache lines.
struct WebTransfer {
  // main thread only
  WebRequest* owner = nullptr;
  // answer
  int curl_code = CURLE_OK;
  bool too_large = false;
  // The last answer's header block ended (its blank line arrived): libcurl reports a connection
  // that closes inside the headers as a finished transfer.
  bool headers_done = false;
  long response_code = 0;
  std::string body;
  std::shared_ptr<void> prepared;
  std::string status_line;
  std::string curl_error;
  // request
  std::string method;
  std::string url;
  std::string upload;
  std::shared_ptr<const std::string> ca_file;  // null: the system's
  size_t max_body = 0;
  WebRequest::Prepare prepare;
  // The status of the last answer line, readable by the main thread at any time (an abort after
  // the headers still reports it).
  std::atomic<long> status_seen{0};
  // Set by the main thread when the request ends first: the worker skips the prepare step.
  std::atomic<bool> dropped{false};
  // worker only
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::vector<char> error_buffer;
  enum class Stage { Queued, Running, Finished } stage = Stage::Queued;
};

namespace {

size_t OnBody(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<WebTransfer*>(self);
  const size_t n = size * count;
  if (t->body.size() + n > t->max_body) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<WebTransfer*>(self);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    t->status_line.assign(line);
    t->headers_done = false;
    // A redirect's body is not part of the answer.
    t->body.clear();
    if (auto sp = line.find(' '); sp != std::string_view::npos && sp + 4 <= line.size()) {
      long code = 0;
      for (size_t i = sp + 1; i < sp + 4; ++i)
        code = std::isdigit(static_cast<unsigned char>(line[i])) ? code * 10 + (line[i] - '0') : -1000;
      if (code > 0) t->status_seen.store(code, std::memory_order_relaxed);
    }
  } else if (line == "\r\n" || line == "\n") {
    t->headers_done = true;
  }
  return n;
}

// Builds the easy handle of a transfer (on the worker); false when libcurl cannot make one.
// `share`: what the worker's transfers share (TLS sessions), may be null.
bool Build(WebTransfer& t, CURLSH* share) {
  CURL* easy = curl_easy_init();
  if (!easy) return false;
  t.easy = easy;
  if (share) curl_easy_setopt(easy, CURLOPT_SHARE, share);
  t.error_buffer.assign(CURL_ERROR_SIZE, '\0');
  curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_buffer.data());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
  // A request made over TLS never follows a redirect out of it.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(t.url) ? "https" : kProtocols);
  // Nothing from the environment: an empty proxy turns off http_proxy, HTTPS_PROXY and the like.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (t.ca_file && !t.ca_file->empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, t.ca_file->c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  // libcurl sends a request again on its own when a reused connection closes before any answer
  // byte; the service may have run it already. Requests that change state go out on a connection
  // of their own, so each attempt reaches the service at most once.
  if (t.method != "GET") curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);

  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  if (t.method == "POST") {
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.upload.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.upload.size()));
  } else if (t.method == "DELETE") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  t.headers = headers;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  return true;
}

// The answer will end the request as Success (see OnTransferDone).
bool Succeeded(const WebTransfer& t) { return t.curl_code == CURLE_OK && t.headers_done && t.response_code >= 100 && t.response_code < 400; }

// The request's own work on a successful answer, on the worker.
void RunPrepare(WebTransfer& t) {
  if (!t.prepare || !Succeeded(t) || t.dropped.load(std::memory_order_relaxed)) return;
  try {
    t.prepared = t.prepare(t.body);
  } catch (...) {
    t.prepared.reset();
  }
}

void Release(WebTransfer& t) {
  if (t.easy) curl_easy_cleanup(t.easy);
  t.easy = nullptr;
  if (t.headers) curl_slist_free_all(t.headers);
  t.headers = nullptr;
}

}  // namespace

// The worker thread with its multi handle, the queues between it and the main thread, and the
// requests in flight (main thread). Never destroyed, so a request that outlives static
// destruction still finds it; the thread runs for the life of the process.
class WebPoller {
 public:
  static WebPoller& Instance() {
    static WebPoller* poller = new WebPoller();
    return *poller;
  }

  // Main thread.
  void Add(WebRequest* r, std::shared_ptr<WebTransfer> t) {
    t->owner = r;
    active_.push_back(r);
    if (r->deadline_ >= 0) next_deadline_ = std::min(next_deadline_, r->deadline_);
    Post(Command{Command::Kind::Add, std::move(t)}, true);
    EnsureHook();
  }

  // Main thread: the request ended early; the worker drops the transfer.
  void Cancel(WebRequest* r, const std::shared_ptr<WebTransfer>& t) {
    std::erase(active_, r);
    t->owner = nullptr;
    t->dropped.store(true, std::memory_order_relaxed);
    Post(Command{Command::Kind::Cancel, t}, false);
  }

  size_t count() const { return active_.size(); }

  // Main thread: a value the main thread no longer uses, freed by the worker on its next round
  // (no wake-up of its own). Handed over with the next request sent or at the end of the frame,
  // so a batch of them costs one lock.
  void Discard(std::shared_ptr<void> value) { discarded_.push_back(std::move(value)); }

  // The hook dies with the engine that holds it; a later request registers it with the new one.
  void EnsureHook() {
    if (!hook_token_.expired()) return;
    hook_token_ = AddEndOfFrameHook([] { Instance().Deliver(); });
  }

  // Main thread, once per frame: hands finished transfers to their requests in the order they
  // finished, then ends the requests past their deadline. A frame with nothing to hand over reads
  // one line of the poller and the clock, in a few instructions: the rest is out of line.
  void Deliver() {
    // Most frames nothing has finished: the lock the worker takes every round is left alone.
    if (has_completed_.load(std::memory_order_acquire) || !delivering_.empty()) [[unlikely]]
      DeliverCompleted();
    if (!discarded_.empty()) [[unlikely]]
      HandOverDiscardedNow();
    // Requests that ended since leave next_deadline_ early, never late.
    if (next_deadline_ == kNoDeadline) return;
    const double now = Engine::Get().realtimeSinceStartup();
    if (now < next_deadline_) [[likely]]
      return;
    EndOverdue(now);
  }

  bool WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [&] { return unfinished_ == 0; });
  }

  // Shared by the transfers: set rarely, read with each request.
  std::shared_ptr<const std::string> ca_file = std::make_shared<const std::string>();

 private:
  struct Command {
    enum class Kind { Add, Cancel } kind;
    std::shared_ptr<WebTransfer> transfer;
  };

  [[gnu::noinline]] void DeliverCompleted() {
    if (has_completed_.load(std::memory_order_acquire)) {
      std::lock_guard lock(mutex_);
      delivering_.swap(completed_);
      has_completed_.store(false, std::memory_order_relaxed);
    }
    if (delivering_.empty()) return;
    // The transfers were last written on the worker's core and the requests are cold: ask for
    // all of them first, so their misses overlap instead of coming one by one.
    for (auto& t : delivering_) __builtin_prefetch(t.get());
    for (auto& t : delivering_)
      if (WebRequest* r = t->owner) r->PrefetchDelivery();
    for (auto& t : delivering_)
      if (WebRequest* r = t->owner) r->done_event_.PrefetchWaiters();
    for (auto& t : delivering_)
      if (WebRequest* r = t->owner) r->OnTransferDone();
    delivering_.clear();
  }

  [[gnu::noinline]] void HandOverDiscardedNow() {
    std::lock_guard lock(mutex_);
    HandOverDiscarded();
  }

  [[gnu::noinline]] void EndOverdue(double now) {
    double next = kNoDeadline;
    for (size_t i = 0; i < active_.size();) {
      WebRequest* r = active_[i];
      if (r->deadline_ >= 0 && now >= r->deadline_) {
        r->Finish(WebRequest::Result::ConnectionError, "Request timeout");  // leaves active_
      } else {
        if (r->deadline_ >= 0) next = std::min(next, r->deadline_);
        ++i;
      }
    }
    next_deadline_ = next;
  }

  // Under mutex_.
  void HandOverDiscarded() {
    if (discarded_.empty()) return;
    if (garbage_.empty()) {
      garbage_.swap(discarded_);
    } else {
      for (auto& v : discarded_) garbage_.push_back(std::move(v));
      discarded_.clear();
    }
  }

  WebPoller() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    // TLS sessions are kept for the transfers that follow (libcurl keys them by host, port and
    // TLS settings): a new connection to a server met before resumes its session instead of a
    // full handshake. Only the worker uses the share, so it needs no lock.
    share_ = curl_share_init();
    if (share_ && curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
      curl_share_cleanup(share_);
      share_ = nullptr;
    }
    // The worker is woken through an event counter it polls beside the transfers' sockets:
    // lighter for the main thread than libcurl's own wake-up (a socket write).
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::thread([this] { Run(); }).detach();
  }

  void Wake() {
    if (wake_fd_ < 0) {
      curl_multi_wakeup(multi_);
      return;
    }
    const uint64_t one = 1;
    // Fails only when the counter is full, so the worker is being woken anyway.
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }

  void Post(Command c, bool adds) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      if (adds) ++unfinished_;
      HandOverDiscarded();
      // Only a sleeping worker is woken, once: an awake one looks at the queue before it
      // sleeps again, and takes all of it.
      wake = sleeping_;
      sleeping_ = false;
      inbox_.push_back(std::move(c));
    }
    if (wake) Wake();
  }

  // The worker.
  void Run() {
    std::vector<std::shared_ptr<void>> garbage;
    std::vector<Command> commands;
    std::vector<std::shared_ptr<WebTransfer>> finished;
    std::unordered_map<WebTransfer*, std::shared_ptr<WebTransfer>> running;
    auto awake_until = std::chrono::steady_clock::now();
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        commands.swap(inbox_);
        garbage.swap(garbage_);
      }
      garbage.clear();
      const bool took = !commands.empty();
      size_t ended = 0;
      for (auto& c : commands) {
        WebTransfer& t = *c.transfer;
        if (c.kind == Command::Kind::Add) {
          if (t.stage != WebTransfer::Stage::Queued) continue;
          if (!Build(t, share_)) {
            t.curl_code = CURLE_OUT_OF_MEMORY;
            t.stage = WebTransfer::Stage::Finished;
            finished.push_back(c.transfer);
            continue;
          }
          curl_multi_add_handle(multi_, t.easy);
          t.stage = WebTransfer::Stage::Running;
          running.emplace(&t, c.transfer);
        } else if (t.stage != WebTransfer::Stage::Finished) {
          if (t.stage == WebTransfer::Stage::Running) {
            curl_multi_remove_handle(multi_, t.easy);
            running.erase(&t);
          }
          Release(t);
          t.stage = WebTransfer::Stage::Finished;
          ++ended;
        }
      }
      commands.clear();

      int still = 0;
      curl_multi_perform(multi_, &still);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        WebTransfer* raw = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&raw));
        auto it = raw ? running.find(raw) : running.end();
        if (it == running.end()) continue;
        WebTransfer& t = *raw;
        t.curl_code = msg->data.result;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.response_code);
        t.curl_error = t.error_buffer.data();
        curl_multi_remove_handle(multi_, t.easy);
        Release(t);
        RunPrepare(t);
        t.stage = WebTransfer::Stage::Finished;
        finished.push_back(std::move(it->second));
        running.erase(it);
      }
      if (!finished.empty() || ended > 0) {
        {
          std::lock_guard lock(mutex_);
          unfinished_ -= finished.size() + ended;
          for (auto& t : finished) completed_.push_back(std::move(t));
          if (!completed_.empty()) has_completed_.store(true, std::memory_order_release);
        }
        finished.clear();
        idle_.notify_all();
      }
      // For a while after taking commands the worker stays awake, looking at the queue every
      // kLingerStep, and is not woken: a burst of requests sent one by one costs the main
      // thread one wake-up, not one each.
      const auto now = std::chrono::steady_clock::now();
      if (took) awake_until = now + kLinger;
      bool sleep;
      int wait_ms = 0;
      {
        std::lock_guard lock(mutex_);
        const bool idle = inbox_.empty();
        sleep = idle && now >= awake_until;
        sleeping_ = sleep;
        if (sleep) wait_ms = 1000;
        else if (idle) wait_ms = kLingerStepMs;
      }
      curl_waitfd wake{wake_fd_, CURL_WAIT_POLLIN, 0};
      curl_multi_poll(multi_, wake_fd_ >= 0 ? &wake : nullptr, wake_fd_ >= 0 ? 1 : 0, wait_ms, nullptr);
      if (wake.revents & CURL_WAIT_POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count, sizeof count);
      }
      if (sleep) {
        std::lock_guard lock(mutex_);
        sleeping_ = false;
      }
    }
  }

  friend class WebRequest;

  static constexpr auto kLinger = std::chrono::milliseconds(2);
  static constexpr int kLingerStepMs = 1;

  // What the worker writes all the time (the lock, what it guards) comes first; what the main
  // thread reads every frame shares no cache line with it.
  CURLM* multi_ = nullptr;
  int wake_fd_ = -1;  // an eventfd; < 0: libcurl's wake-up
  CURLSH* share_ = nullptr;  // worker only after construction
  std::mutex mutex_;
  bool sleeping_ = false;  // guarded by mutex_: the worker polls with nothing queued, unwoken
  std::condition_variable idle_;
  std::vector<Command> inbox_;                           // guarded by mutex_
  std::vector<std::shared_ptr<WebTransfer>> completed_;  // guarded by mutex_
  std::vector<std::shared_ptr<void>> garbage_;           // guarded by mutex_
  size_t unfinished_ = 0;                                // guarded by mutex_
  // One line, all a frame without deliveries reads. completed_ is not empty: written under
  // mutex_, by the worker only as transfers finish (and by the main thread as it takes them).
  alignas(64) std::atomic<bool> has_completed_{false};
  static constexpr double kNoDeadline = std::numeric_limits<double>::infinity();
  // main thread only
  double next_deadline_ = kNoDeadline;  // no deadline of active_ is earlier
  std::vector<std::shared_ptr<void>> discarded_;  // for garbage_, at the next hand-over
  std::vector<std::shared_ptr<WebTransfer>> delivering_;
  std::vector<WebRequest*> active_;
  std::weak_ptr<void> hook_token_;
};

bool WebRequestAwaiter::await_ready() const { return !request || request->isDone(); }

void WebRequestAwaiter::await_suspend(Routine::Handle h) { h.promise().wait = EventWait(request->doneEvent()); }

// Requests and transfers come from slot pools: a burst of them that start and end together
// costs the allocator little (a transfer is often given back on the worker).
WebRequest::WebRequest(Key, std::string method, std::string url)
    : job_(std::allocate_shared<WebTransfer>(ComponentAllocator<WebTransfer>{})) {
  job_->method = std::move(method);
  job_->url = std::move(url);
}

const std::string& WebRequest::url() const { return job_->url; }
const std::string& WebRequest::method() const { return job_->method; }

WebRequest::~WebRequest() {
  Detach();
  // Freeing the answer (the body, the transfer's strings, a prepared value: records, often) is
  // work the main thread leaves to the worker. A prepared value held elsewhere stays with its
  // holder, who frees it last.
  if (!delivered_ || job_.use_count() != 1) return;
  try {
    WebPoller::Instance().Discard(std::move(job_));
  } catch (...) {
    job_.reset();
  }
}

const std::string& WebRequest::text() const {
  static const std::string none;
  return delivered_ ? job_->body : none;
}

const std::shared_ptr<void>& WebRequest::prepared() const {
  static const std::shared_ptr<void> none;
  return delivered_ ? job_->prepared : none;
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::allocate_shared<WebRequest>(ComponentAllocator<WebRequest>{}, Key{}, "GET", std::move(url));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, const WWWForm& form) {
  auto r = std::allocate_shared<WebRequest>(ComponentAllocator<WebRequest>{}, Key{}, "POST", std::move(url));
  r->upload_ = form.data();
  return r;
}

std::shared_ptr<WebRequest> WebRequest::Delete(std::string url) {
  return std::allocate_shared<WebRequest>(ComponentAllocator<WebRequest>{}, Key{}, "DELETE", std::move(url));
}

void WebRequest::SetCertificateAuthorityFile(std::string path) {
  WebPoller::Instance().ca_file = std::make_shared<const std::string>(std::move(path));
}
const std::string& WebRequest::CertificateAuthorityFile() { return *WebPoller::Instance().ca_file; }
size_t WebRequest::ActiveCount() { return WebPoller::Instance().count(); }
bool WebRequest::WaitForWorker(std::chrono::milliseconds limit) { return WebPoller::Instance().WaitIdle(limit); }

bool WebRequest::isDone() const {
  if (!done_ && in_flight_) WebPoller::Instance().EnsureHook();
  return done_;
}

WebRequestAwaiter WebRequest::SendWebRequest() {
  if (sent_) throw std::logic_error("WebRequest: already sent");
  sent_ = true;
  auto self = shared_from_this();
  if (done_) return WebRequestAwaiter{self};

  std::shared_ptr<WebTransfer> t = job_;
  t->upload = std::move(upload_);
  upload_.clear();
  t->max_body = maxResponseBytes;
  t->prepare = prepare;
  auto& poller = WebPoller::Instance();
  t->ca_file = poller.ca_file;
  in_flight_ = true;
  if (timeout > 0) deadline_ = Engine::Get().realtimeSinceStartup() + timeout;
  poller.Add(this, std::move(t));
  return WebRequestAwaiter{self};
}

void WebRequest::Abort() {
  if (done_) return;
  Finish(Result::ConnectionError, "Request aborted");
}

void WebRequest::Detach() {
  if (!in_flight_) return;
  in_flight_ = false;
  WebPoller::Instance().Cancel(this, job_);
}

void WebRequest::Finish(Result result, std::string error) {
  if (done_) return;
  if (in_flight_) {
    if (long seen = job_->status_seen.load(std::memory_order_relaxed); seen > 0) response_code_ = seen;
    Detach();
  }
  result_ = result;
  error_ = std::move(error);
  done_ = true;
  done_event_.Fire();
}

void WebRequest::PrefetchDelivery() const {
  __builtin_prefetch(&job_);
  __builtin_prefetch(&done_event_);
  const char* answer = reinterpret_cast<const char*>(job_.get());
  __builtin_prefetch(answer + 64);
}

void WebRequest::OnTransferDone() {
  // Taken back from the worker: the transfer is this thread's now.
  WebTransfer* t = job_.get();
  in_flight_ = false;
  delivered_ = true;
  std::erase(WebPoller::Instance().active_, this);
  t->owner = nullptr;
  const long code = t->response_code;
  if (code > 0) response_code_ = code;
  const bool answered = code > 0;
  auto finish = [&](Result result, std::string error) {
    result_ = result;
    error_ = std::move(error);
    done_ = true;
    done_event_.Fire();
  };
  const auto rc = static_cast<CURLcode>(t->curl_code);
  switch (rc) {
    case CURLE_OK:
      if (!t->headers_done) {
        finish(Result::DataProcessingError, "Received incomplete data");
      } else if (code < 100) {
        // libcurl refuses such a status on an HTTP/1 line, not on one that reads "HTTP/2 ...".
        finish(Result::ConnectionError, "Unsupported protocol");
      } else if (!Succeeded(*t)) {
        std::string line = t->status_line.empty() ? "HTTP/1.1 " + std::to_string(code) : t->status_line;
        finish(Result::ProtocolError, std::move(line));
      } else {
        finish(Result::Success, "");
      }
      return;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: finish(Result::ConnectionError, "Cannot resolve destination host"); return;
    case CURLE_COULDNT_CONNECT: finish(Result::ConnectionError, "Cannot connect to destination host"); return;
    case CURLE_OPERATION_TIMEDOUT: finish(Result::ConnectionError, "Request timeout"); return;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED: finish(Result::ConnectionError, "Unable to complete SSL connection"); return;
    case CURLE_UNSUPPORTED_PROTOCOL: finish(Result::ConnectionError, "Unsupported protocol"); return;
    case CURLE_URL_MALFORMAT: finish(Result::ConnectionError, "Malformed URL"); return;
    case CURLE_TOO_MANY_REDIRECTS: finish(Result::ConnectionError, "Redirect limit exceeded"); return;
    case CURLE_GOT_NOTHING: finish(Result::ConnectionError, "Received no data in response"); return;
    case CURLE_SEND_ERROR: finish(Result::ConnectionError, "Failed to send data"); return;
    case CURLE_OUT_OF_MEMORY:
      if (!answered && t->curl_error.empty()) {
        finish(Result::ConnectionError, "Cannot create the request");
        return;
      }
      finish(answered ? Result::DataProcessingError : Result::ConnectionError, curl_easy_strerror(rc));
      return;
    case CURLE_WRITE_ERROR:
      finish(Result::DataProcessingError, t->too_large ? "Response too large" : "Failed to write data");
      return;
    case CURLE_PARTIAL_FILE: finish(Result::DataProcessingError, "Received incomplete data"); return;
    case CURLE_BAD_CONTENT_ENCODING: finish(Result::DataProcessingError, "Failed to decode data"); return;
    case CURLE_RECV_ERROR:
      finish(answered ? Result::DataProcessingError : Result::ConnectionError, "Failed to receive data");
      return;
    default:
      finish(answered ? Result::DataProcessingError : Result::ConnectionError, curl_easy_strerror(rc));
      return;
  }
}

}  // namespace engine
