#include "engine/web/web_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "engine/engine.h"

namespace engine {
namespace {

constexpr long kMaxRedirects = 5;
constexpr const char* kProtocols = "http,https";

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

void AppendHex(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string FormEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.' ||
        c == '_')
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else
      AppendHex(out, c);
  }
  return out;
}

CURL* AsEasy(void* p) { return static_cast<CURL*>(p); }

bool IsHttps(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

}  // namespace

std::string EscapeDataString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (Unreserved(c))
      out += static_cast<char>(c);
    else
      AppendHex(out, c);
  }
  return out;
}

void WWWForm::AddField(const std::string& name, const std::string& value) {
  if (name.empty()) throw std::invalid_argument("WWWForm: the field name is empty");
  fields_.emplace_back(name, value);
}

void WWWForm::AddField(const std::string& name, int value) { AddField(name, std::to_string(value)); }

std::string WWWForm::data() const {
  std::string out;
  for (const auto& [name, value] : fields_) {
    if (!out.empty()) out += '&';
    out += FormEscape(name);
    out += '=';
    out += FormEscape(value);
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

// The one multi handle and the requests in flight. Never destroyed, so a request that outlives
// static destruction still finds it.
class WebPoller {
 public:
  static WebPoller& Instance() {
    static WebPoller* poller = new WebPoller();
    return *poller;
  }

  void Add(WebRequest* r) {
    curl_multi_add_handle(multi_, AsEasy(r->easy_));
    active_.push_back(r);
    EnsureHook();
  }

  void Remove(WebRequest* r) {
    curl_multi_remove_handle(multi_, AsEasy(r->easy_));
    std::erase(active_, r);
  }

  size_t count() const { return active_.size(); }

  // The hook dies with the engine that holds it; a later request registers it with the new one.
  void EnsureHook() {
    if (!hook_token_.expired()) return;
    auto token = std::make_shared<int>(0);
    hook_token_ = token;
    Engine::Get().AddFrameHook(FramePhase::EndOfFrame, [token] { Instance().Poll(); });
  }

  void Poll() {
    if (active_.empty()) return;
    // One poll over every transfer's sockets; libcurl does work only when one is ready or its
    // timer is due (a new transfer sets it due at once).
    int ready = 0;
    curl_multi_wait(multi_, nullptr, 0, 0, &ready);
    long due_ms = -1;
    curl_multi_timeout(multi_, &due_ms);
    if (ready > 0 || due_ms == 0) {
      int running = 0;
      curl_multi_perform(multi_, &running);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      WebRequest* r = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&r));
      if (r) r->OnTransferDone(msg->data.result);
    }
    const double now = Engine::Get().realtimeSinceStartup();
    std::vector<WebRequest*> late;
    for (WebRequest* r : active_)
      if (r->deadline_ >= 0 && now >= r->deadline_) late.push_back(r);
    for (WebRequest* r : late) r->Finish(WebRequest::Result::ConnectionError, "Request timeout");
  }

  std::string ca_file;

 private:
  WebPoller() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
  }

  CURLM* multi_ = nullptr;
  std::vector<WebRequest*> active_;
  std::weak_ptr<int> hook_token_;
};

bool WebRequestAwaiter::await_ready() const { return !request || request->isDone(); }

void WebRequestAwaiter::await_suspend(Routine::Handle h) {
  std::weak_ptr<WebRequest> weak = request;
  h.promise().wait = RoutineWait{RoutineWait::Kind::Predicate, 0, Engine::Get().frameCount(),
                                 [weak] {
                                   auto r = weak.lock();
                                   return !r || r->isDone();
                                 },
                                 nullptr};
}

WebRequest::WebRequest(Key, std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}

WebRequest::~WebRequest() { Detach(); }

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::make_shared<WebRequest>(Key{}, "GET", std::move(url));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, const WWWForm& form) {
  auto r = std::make_shared<WebRequest>(Key{}, "POST", std::move(url));
  r->upload_ = form.data();
  return r;
}

std::shared_ptr<WebRequest> WebRequest::Delete(std::string url) {
  return std::make_shared<WebRequest>(Key{}, "DELETE", std::move(url));
}

void WebRequest::SetCertificateAuthorityFile(std::string path) { WebPoller::Instance().ca_file = std::move(path); }
const std::string& WebRequest::CertificateAuthorityFile() { return WebPoller::Instance().ca_file; }
size_t WebRequest::ActiveCount() { return WebPoller::Instance().count(); }

bool WebRequest::isDone() const {
  if (!done_ && easy_) WebPoller::Instance().EnsureHook();
  return done_;
}

WebRequestAwaiter WebRequest::SendWebRequest() {
  if (sent_) throw std::logic_error("WebRequest: already sent");
  sent_ = true;
  auto self = shared_from_this();
  if (done_) return WebRequestAwaiter{self};

  CURL* easy = curl_easy_init();
  if (!easy) {
    Finish(Result::ConnectionError, "Cannot create the request");
    return WebRequestAwaiter{self};
  }
  easy_ = easy;
  curl_error_.assign(CURL_ERROR_SIZE, '\0');
  curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curl_error_.data());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
  // A request made over TLS never follows a redirect out of it.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(url_) ? "https" : kProtocols);
  // Nothing from the environment: an empty proxy turns off http_proxy, HTTPS_PROXY and the like.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string& ca = WebPoller::Instance().ca_file;
  if (!ca.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequest::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebRequest::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);

  // libcurl sends a request again on its own when a reused connection closes before any answer
  // byte; the service may have run it already. Requests that change state go out on a connection
  // of their own, so each attempt reaches the service at most once.
  if (method_ != "GET") curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);

  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  if (method_ == "POST") {
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, upload_.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload_.size()));
  } else if (method_ == "DELETE") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  headers_ = headers;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  if (timeout > 0) deadline_ = Engine::Get().realtimeSinceStartup() + timeout;
  WebPoller::Instance().Add(this);
  return WebRequestAwaiter{self};
}

void WebRequest::Abort() {
  if (done_) return;
  Finish(Result::ConnectionError, "Request aborted");
}

void WebRequest::Detach() {
  if (easy_) {
    WebPoller::Instance().Remove(this);
    curl_easy_cleanup(AsEasy(easy_));
    easy_ = nullptr;
  }
  if (headers_) {
    curl_slist_free_all(static_cast<curl_slist*>(headers_));
    headers_ = nullptr;
  }
}

void WebRequest::Finish(Result result, std::string error) {
  if (done_) return;
  if (easy_) {
    long code = 0;
    curl_easy_getinfo(AsEasy(easy_), CURLINFO_RESPONSE_CODE, &code);
    if (code > 0) response_code_ = code;
  }
  Detach();
  result_ = result;
  error_ = std::move(error);
  done_ = true;
}

void WebRequest::OnTransferDone(int curlCode) {
  long code = 0;
  curl_easy_getinfo(AsEasy(easy_), CURLINFO_RESPONSE_CODE, &code);
  const bool answered = code > 0;
  const auto rc = static_cast<CURLcode>(curlCode);
  switch (rc) {
    case CURLE_OK:
      if (code >= 400) {
        std::string line = status_line_.empty() ? "HTTP/1.1 " + std::to_string(code) : status_line_;
        Finish(Result::ProtocolError, std::move(line));
      } else {
        Finish(Result::Success, "");
      }
      return;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: Finish(Result::ConnectionError, "Cannot resolve destination host"); return;
    case CURLE_COULDNT_CONNECT: Finish(Result::ConnectionError, "Cannot connect to destination host"); return;
    case CURLE_OPERATION_TIMEDOUT: Finish(Result::ConnectionError, "Request timeout"); return;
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
    case CURLE_USE_SSL_FAILED: Finish(Result::ConnectionError, "Unable to complete SSL connection"); return;
    case CURLE_UNSUPPORTED_PROTOCOL: Finish(Result::ConnectionError, "Unsupported protocol"); return;
    case CURLE_URL_MALFORMAT: Finish(Result::ConnectionError, "Malformed URL"); return;
    case CURLE_TOO_MANY_REDIRECTS: Finish(Result::ConnectionError, "Redirect limit exceeded"); return;
    case CURLE_GOT_NOTHING: Finish(Result::ConnectionError, "Received no data in response"); return;
    case CURLE_SEND_ERROR: Finish(Result::ConnectionError, "Failed to send data"); return;
    case CURLE_WRITE_ERROR:
      Finish(Result::DataProcessingError, too_large_ ? "Response too large" : "Failed to write data");
      return;
    case CURLE_PARTIAL_FILE: Finish(Result::DataProcessingError, "Received incomplete data"); return;
    case CURLE_BAD_CONTENT_ENCODING: Finish(Result::DataProcessingError, "Failed to decode data"); return;
    case CURLE_RECV_ERROR:
      Finish(answered ? Result::DataProcessingError : Result::ConnectionError, "Failed to receive data");
      return;
    default:
      Finish(answered ? Result::DataProcessingError : Result::ConnectionError, curl_easy_strerror(rc));
      return;
  }
}

size_t WebRequest::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<WebRequest*>(self);
  const size_t n = size * count;
  if (r->body_.size() + n > r->maxResponseBytes) {
    r->too_large_ = true;
    return CURL_WRITEFUNC_ERROR;
  }
  r->body_.append(data, n);
  return n;
}

size_t WebRequest::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<WebRequest*>(self);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    r->status_line_.assign(line);
    // A redirect's body is not part of the answer.
    r->body_.clear();
  }
  return n;
}

}  // namespace engine
