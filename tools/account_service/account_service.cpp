#include "tools/account_service/account_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tools/account_service/routes.h"

namespace account_service {
namespace {

// Returns -1 for a character that is no hex digit, so FormDecode can test and convert with the
// same call.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Addresses are compared as text because httplib reports them as strings. Ports are stored in
// network byte order and need ntohs first. Other socket families, such as Unix sockets, do not
// match.
bool SameEndpoint(const sockaddr_storage& a, const std::string& ip, int port) {
  char text[INET6_ADDRSTRLEN] = {};
  int p = -1;
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    p = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    p = ntohs(v6.sin6_port);
  } else {
    return false;
  }
  return p == port && ip == text;
}

// The socket of the connection a request came on: from the TLS session, or found by its two
// endpoints among the process's sockets.
int ConnectionSocket(const httplib::Request& req) {
  if (req.ssl) return SSL_get_fd(req.ssl);
  std::error_code ec;
  // Linux lists the process's open descriptors here, each entry named by its number. With the
  // error code argument, a directory that cannot be opened gives an empty loop and the result -1.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (...) {
      continue;
    }
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    // This fails for files and pipes, and the peer lookup below fails for listening sockets, so
    // both kinds are passed over.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    // Both ends must match: connections to the service share its local port, and a client in this
    // same process holds a socket with the two ends swapped.
    if (SameEndpoint(local, req.local_addr, req.local_port) && SameEndpoint(peer, req.remote_addr, req.remote_port)) return fd;
  }
  return -1;
}

void ApplyReply(const Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  res.set_content(reply.body, reply.contentType);
}

}  // namespace

// A "%" without two hex digits after it is kept as it is, so "100%" stays "100%". Decoded bytes
// are not decoded again: "%2526" becomes "%26".
std::string FormDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // For "%40" this is 4 * 16 + 0 = 64, the "@". The index then skips the two digits, and the
      // loop steps past the "%".
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value. "a=1&&b&c=x=y" gives
// a="1", b="" and c="x=y"; empty pieces are dropped, and repeated names are kept in order.
Fields ParseFields(std::string_view text) {
  Fields out;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos)
      out.emplace_back(FormDecode(pair), "");
    else
      out.emplace_back(FormDecode(pair.substr(0, eq)), FormDecode(pair.substr(eq + 1)));
  }
  return out;
}

// Since Handle puts query fields ahead of form fields, a name sent in both yields the query's
// value.
std::optional<std::string> Request::Field(std::string_view name) const {
  for (const auto& [k, v] : fields)
    if (k == name) return v;
  return std::nullopt;
}

Reply Reply::Json(const nlohmann::json& value, int status) {
  Reply r;
  r.status = status;
  // Text from requests (names, paths) need not be UTF-8: its bad bytes go out as U+FFFD rather
  // than failing an answer whose change has been made.
  r.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

// The error code goes into the body and is independent of the HTTP status, which stays 200 unless
// the caller passes another.
Reply Reply::Result(bool success, int error, std::string message, int status) {
  return Json({{"success", success}, {"error", error}, {"message", std::move(message)}}, status);
}

// Like the other factories, this leaves times at -1, so the answer repeats until cleared unless
// Times is chained on.
ScriptedAnswer ScriptedAnswer::With(Reply reply) {
  ScriptedAnswer a;
  a.kind = Kind::Reply;
  a.reply = std::move(reply);
  return a;
}

ScriptedAnswer ScriptedAnswer::Status(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return With(std::move(r));
}

// Holds no reply of its own: Handle runs the route once the wait is over.
ScriptedAnswer ScriptedAnswer::Stall(double seconds) {
  ScriptedAnswer a;
  a.kind = Kind::Stall;
  a.stallSeconds = seconds;
  return a;
}

ScriptedAnswer ScriptedAnswer::Drop() {
  ScriptedAnswer a;
  a.kind = Kind::Drop;
  return a;
}

ScriptedAnswer ScriptedAnswer::Truncate() {
  ScriptedAnswer a;
  a.kind = Kind::Truncate;
  return a;
}

// The status claims success while the body is HTML, so a client that checks only the status goes
// on to parse it.
ScriptedAnswer ScriptedAnswer::NotJson() {
  ScriptedAnswer a;
  a.kind = Kind::NotJson;
  a.reply.status = 200;
  a.reply.contentType = "text/html";
  a.reply.body = "<html><body><h1>502 Bad Gateway</h1></body></html>";
  return a;
}

// The offset shifts the service against the host: 3600 puts it an hour ahead, a negative value
// behind.
int64_t ServiceContext::ServerSeconds() const {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + options_.serverTimeOffset;
}

void RouteTable::Add(std::string verb, std::string path, RouteHandler handler) {
  routes_[{std::move(verb), std::move(path)}] = std::move(handler);
}

void RouteTable::AddPrefix(std::string verb, std::string prefix, RouteHandler handler) {
  prefixes_[{std::move(verb), std::move(prefix)}] = std::move(handler);
}

// An exact route wins over a prefix. Otherwise all prefixes of the verb are tried: for "/a/b/c",
// the prefix "/a/b/" (5 characters) beats "/a/" (3). The path must be longer than the prefix, so
// "/a/" alone does not match "/a/". The result points into the table.
const RouteHandler* RouteTable::Find(const std::string& verb, const std::string& path) const {
  auto it = routes_.find({verb, path});
  if (it != routes_.end()) return &it->second;
  const RouteHandler* best = nullptr;
  size_t best_len = 0;
  for (const auto& [key, handler] : prefixes_)
    if (key.first == verb && path.size() > key.second.size() && path.compare(0, key.second.size(), key.second) == 0 &&
        key.second.size() >= best_len) {
      best = &handler;
      best_len = key.second.size();
    }
  return best;
}

// Ignores the verb, which lets Route tell a known path asked with the wrong verb (405) from an
// unknown one (404).
bool RouteTable::HasPath(const std::string& path) const {
  for (const auto& [key, handler] : routes_)
    if (key.second == path) return true;
  for (const auto& [key, handler] : prefixes_)
    if (path.size() > key.second.size() && path.compare(0, key.second.size(), key.second) == 0) return true;
  return false;
}

// The mutex guards the requests, scripts, routes, context and stopping flag. The context keeps a
// reference to options, so options must be declared before it and must stay at the same address.
struct AccountService::Impl {
  explicit Impl(Options o) : options(std::move(o)), context(options) { RegisterAllRoutes(routes); }

  Options options;
  mutable std::mutex mutex;
  std::condition_variable stop_cv;
  bool stopping = false;
  ServiceContext context;
  RouteTable routes;
  std::vector<Request> requests;
  std::map<std::string, std::deque<ScriptedAnswer>> scripts;

  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  bool tls = false;

  // Takes the answer at the front of the path's queue; the caller holds the lock. With Times(2)
  // followed by a second answer, requests one and two get the first and request three the second.
  // An answer with times -1 is never removed here, so those queued behind it wait until the
  // scripts are cleared.
  std::optional<ScriptedAnswer> TakeScript(const std::string& path) {
    auto it = scripts.find(path);
    if (it == scripts.end() || it->second.empty()) return std::nullopt;
    // Copied, because the next line may remove the original.
    ScriptedAnswer a = it->second.front();
    if (a.times > 0 && --it->second.front().times == 0) it->second.pop_front();
    if (it->second.empty()) scripts.erase(it);
    return a;
  }

  // The route's answer; called with the lock held.
  Reply Route(const Request& req) {
    if (const RouteHandler* h = routes.Find(req.verb, req.path)) {
      try {
        // The handler runs under the lock, which is not recursive: it must not call service
        // methods that lock, such as Script or Requests, or it would wait on itself.
        return (*h)(req, context);
      } catch (const std::exception& e) {
        // A throwing handler becomes an ordinary 500 reply, so Handle still logs it and answers.
        return Reply::Result(false, 500, std::string("server error: ") + e.what(), 500);
      }
    }
    if (routes.HasPath(req.path)) return Reply::Result(false, 405, "method not allowed", 405);
    return Reply::Result(false, 404, "not found: " + req.path, 404);
  }

  // Called with the lock held, so lines of parallel requests do not mix. A dropped connection is
  // logged with status 0.
  void Log(const Request& req, int status) {
    if (!options.logRequests) return;
    std::printf("%s %s -> %d\n", req.verb.c_str(), req.path.c_str(), status);
    std::fflush(stdout);
  }

  void Handle(const httplib::Request& hreq, httplib::Response& res, std::string body) {
    Request req;
    req.verb = hreq.method;
    req.path = hreq.path;
    req.target = hreq.target;
    req.contentType = hreq.get_header_value("Content-Type");
    // Fields are read from the raw target because ParseFields does its own decoding; decoding
    // twice would corrupt values holding "%" or "+".
    if (auto q = req.target.find('?'); q != std::string::npos) req.fields = ParseFields(std::string_view(req.target).substr(q + 1));
    // A prefix test, because the header may go on with parameters such as a charset.
    if (req.contentType.starts_with("application/x-www-form-urlencoded")) {
      Fields form = ParseFields(body);
      req.fields.insert(req.fields.end(), form.begin(), form.end());
    }
    req.body = std::move(body);

    std::unique_lock lock(mutex);
    // Recorded before the script is looked up, so dropped and stalled requests show up in Requests
    // too.
    requests.push_back(req);
    std::optional<ScriptedAnswer> script = TakeScript(req.path);
    if (script) {
      switch (script->kind) {
        case ScriptedAnswer::Kind::Reply:
        case ScriptedAnswer::Kind::NotJson:
          Log(req, script->reply.status);
          lock.unlock();
          ApplyReply(script->reply, res);
          return;
        case ScriptedAnswer::Kind::Drop:
          Log(req, 0);
          lock.unlock();
          Drop(hreq, res);
          return;
        case ScriptedAnswer::Kind::Stall: {
          auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(script->stallSeconds);
          // The wait gives up the lock, so other requests are served meanwhile, and holds it again
          // on return. The predicate keeps a spurious wakeup from ending the stall early.
          stop_cv.wait_until(lock, until, [&] { return stopping; });
          if (stopping) {
            lock.unlock();
            Drop(hreq, res);
            return;
          }
          break;
        }
        case ScriptedAnswer::Kind::Truncate: {
          // The route really runs, so its state changes stand even though the client gets only
          // half the answer.
          Reply normal = Route(req);
          Log(req, normal.status);
          lock.unlock();
          // Shared ownership keeps the text alive for the provider, which httplib calls after
          // Handle has returned. An empty body is replaced by 64 spaces so that there is something
          // to cut.
          auto full = std::make_shared<std::string>(normal.body.empty() ? std::string(64, ' ') : normal.body);
          res.status = normal.status;
          // The full length is announced but half is written: of 100 bytes 50 arrive, and
          // returning false makes httplib give up the connection.
          res.set_content_provider(full->size(), normal.contentType, [full](size_t, size_t, httplib::DataSink& sink) {
            sink.write(full->data(), full->size() / 2);
            return false;
          });
          return;
        }
      }
    }
    // Reached without a script or after a finished stall, with the lock held in both cases.
    Reply reply = Route(req);
    Log(req, reply.status);
    lock.unlock();
    ApplyReply(reply, res);
  }

  // Shuts the connection so that no answer reaches the client; the server's own write then
  // fails and it closes the socket.
  static void Drop(const httplib::Request& hreq, httplib::Response& res) {
    int fd = ConnectionSocket(hreq);
    // Shut down rather than closed: the descriptor still belongs to httplib, and closing it here
    // could hit a reused number later.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    res.status = 500;
  }

  // Reads a request body: 0 when whole, else the refusal's status (413 above the limit, which
  // the server itself may have refused before delivering a byte; 400 when it ended early).
  int ReadBody(const httplib::Request& hreq, const httplib::ContentReader& reader, std::string& body) {
    bool over = false;
    const bool read = reader([&](const char* data, size_t n) {
      // Checked before appending, so the body never grows past the limit; a body of exactly
      // maxBodyBytes is accepted.
      if (body.size() + n > options.maxBodyBytes) {
        over = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    if (read && !over) return 0;
    if (over || hreq.get_header_value<uint64_t>("Content-Length") > options.maxBodyBytes) return 413;
    return 400;
  }
};

AccountService::AccountService(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Needed because destroying a thread object that is still joinable ends the program.
AccountService::~AccountService() { Stop(); }

// Builds the server in a local variable and stores it only once the port is bound, so a throw
// before that leaves the service stopped.
int AccountService::Start() {
  Impl& m = *impl_;
  if (m.server) throw std::logic_error("account service: already running");
  // Either file counts as asking for HTTPS, so half a pair is an error instead of a silent fall
  // back to plain HTTP.
  const bool tls = !m.options.certFile.empty() || !m.options.keyFile.empty();
  if (tls && (m.options.certFile.empty() || m.options.keyFile.empty()))
    throw std::invalid_argument("account service: HTTPS needs both a certificate and a key");
  std::unique_ptr<httplib::Server> server;
  if (tls)
    server = std::make_unique<httplib::SSLServer>(m.options.certFile.c_str(), m.options.keyFile.c_str());
  else
    server = std::make_unique<httplib::Server>();
  if (!server->is_valid()) throw std::runtime_error("account service: cannot load the certificate or the key");

  const size_t threads = m.options.threads > 0 ? static_cast<size_t>(m.options.threads) : 1;
  server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Without keep-alive: one answer per connection, so no idle connection holds a worker or
  // delays Stop.
  server->set_keep_alive_max_count(m.options.keepAlive ? 100 : 1);
  server->set_tcp_nodelay(true);
  server->set_read_timeout(2);
  server->set_payload_max_length(m.options.maxBodyBytes);
  auto listen_fd = std::make_shared<std::atomic<int>>(-1);
  // httplib hands the listening socket to this callback; its number is kept so that the backlog
  // can be raised after binding. The exchange stores only the first socket seen.
  server->set_socket_options([listen_fd](int s) {
    int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int none = -1;
    listen_fd->compare_exchange_strong(none, s);
  });
  // Answers are whole: a Range header is ignored (as HTTP allows), so that many overlapping
  // ranges cannot multiply an answer in memory. The server's request object is its own, not
  // const; only its view here is.
  server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    const_cast<httplib::Request&>(req).ranges.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server->Get(".*", [&m](const httplib::Request& req, httplib::Response& res) { m.Handle(req, res, req.body); });
  auto with_body = [&m](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    std::string body;
    // A refused body never reaches Handle, so the request is neither recorded nor matched against
    // scripts.
    if (const int refused = m.ReadBody(req, reader, body)) {
      ApplyReply(refused == 413 ? Reply::Result(false, 413, "request body too large", 413)
                                : Reply::Result(false, 400, "request body incomplete", 400),
                 res);
      return;
    }
    m.Handle(req, res, std::move(body));
  };
  server->Post(".*", with_body);
  server->Delete(".*", with_body);

  int port = -1;
  if (m.options.port == 0)
    port = server->bind_to_any_port("127.0.0.1");
  else if (server->bind_to_port("127.0.0.1", m.options.port))
    port = m.options.port;
  if (port <= 0) throw std::runtime_error("account service: cannot bind 127.0.0.1:" + std::to_string(m.options.port));
  // Bursts of connections (the client opens one per request) overflow a short backlog.
  if (*listen_fd >= 0) ::listen(*listen_fd, 512);

  // The port and scheme are set first because BaseUrl below reads them.
  m.port = port;
  m.tls = tls;
  {
    std::lock_guard lock(m.mutex);
    // Cleared for a restart; left set, it would turn every stall into a drop.
    m.stopping = false;
    m.context.SetBaseUrl(BaseUrl());
  }
  m.server = std::move(server);
  // The thread uses this pointer, which stays valid because Stop joins the thread before
  // destroying the server.
  httplib::Server* raw = m.server.get();
  m.thread = std::thread([raw] { raw->listen_after_bind(); });
  // Stop only works once the accept loop runs.
  for (int i = 0; i < 5000 && !raw->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

// Does nothing when not running, so the destructor may follow an explicit Stop. Recorded requests,
// scripts and feature state survive into the next Start.
void AccountService::Stop() {
  Impl& m = *impl_;
  if (!m.server) return;
  {
    std::lock_guard lock(m.mutex);
    // Set under the lock so that a request about to stall cannot check the flag, miss the change
    // and then sleep through the notification.
    m.stopping = true;
  }
  m.stop_cv.notify_all();
  m.server->stop();
  if (m.thread.joinable()) m.thread.join();
  m.server.reset();
}

bool AccountService::running() const { return impl_->server != nullptr; }
int AccountService::port() const { return impl_->port; }
bool AccountService::https() const { return impl_->tls; }

// Before the first Start this gives port 0; after Stop it still names the last port.
std::string AccountService::BaseUrl() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string AccountService::UmsUrl() const { return BaseUrl() + "/ums/"; }

// Returns a copy, so the caller can read it while new requests arrive.
std::vector<Request> AccountService::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

size_t AccountService::RequestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.size();
}

void AccountService::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

void AccountService::Script(std::string path, ScriptedAnswer answer) {
  // TakeScript counts down only values above zero, so a 0 let in here would answer without end
  // instead of never.
  if (answer.times == 0) return;
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[std::move(path)].push_back(std::move(answer));
}

void AccountService::ClearScripts() {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.clear();
}

void AccountService::AddRoute(std::string verb, std::string path, RouteHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.Add(std::move(verb), std::move(path), std::move(handler));
}

// The function must not call service methods that take the lock, since it is already held.
// References to the context's state should not be used after it returns, as handlers may then
// change that state.
void AccountService::Inspect(const std::function<void(ServiceContext&)>& fn) {
  std::lock_guard lock(impl_->mutex);
  fn(impl_->context);
}

}  // namespace account_service
