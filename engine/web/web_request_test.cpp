/*
 * Exercises web requests end to end against small loopback servers that run on their own threads
 * and answer with exact bytes, stall or hang up. A typical test starts a server, sends a request,
 * steps engine frames until the request is done, and then compares result, status, error text and
 * body on the main thread. The servers log what they received under a mutex, so assertions can
 * also look at what went over the wire. Where the end of a transfer must be told apart from its
 * delivery, a test waits for the worker first and then steps one frame. The last part puts texture
 * downloads, from the network and from files, through the same steps.
 */
#include "engine/web/web_request.h"

#include <fmt/format.h>

#include <fstream>

#include "engine/web/web_request_texture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "base/crypto.h"
#include "engine/testing/engine_test_support.h"

namespace engine {
namespace {

using Result = WebRequest::Result;

// One request as the server read it, kept as raw text so that tests can search the headers by
// substring. `head` is the request line and headers without the closing blank line; `body` has as
// many bytes as Content-Length announced.
struct RawRequest {
  std::string method;
  std::string target;
  std::string head;
  std::string body;
};

// Replies that are not HTTP bytes.
const std::string kStall = "<stall>";  // hold the connection until the server stops
const std::string kDrop = "<drop>";    // close without a byte

// Content-Length is computed from `body`, so an answer built here is complete; the cases with
// truncated answers spell out their bytes by hand instead. `extra` lands among the headers, so a
// header line in it has to bring its own line end. The "Connection: close" line is what makes
// ServeOne end the connection.
std::string Http(int status, const std::string& reason, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// An answer after which the server keeps the connection open for the next request.
std::string HttpKeep(const std::string& body) {
  // Leaves out the "Connection: close" line that ServeOne looks for. Content-Length is then the
  // only thing that tells the client where the body ends.
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A loopback HTTP/1.1 server answering each connection with the bytes the handler returns.
class RawServer {
 public:
  using Handler = std::function<std::string(const RawRequest&)>;

  // The socket is bound and listening before the accept thread starts, so a client may connect as
  // soon as the constructor returns; early connections wait in the backlog.
  explicit RawServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The port stays 0, which asks the system for a free one and lets several servers run side by
    // side. getsockname below tells which port it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0)
      throw std::runtime_error("test server cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started in the constructor's body, not in the initializer list, so the members the loop
    // touches, connections_ among them, are already constructed.
    accept_thread_ = std::thread([this] { AcceptLoop(); });
  }

  // The order matters. The accept thread is joined before the connection threads, because until it
  // has ended it may still add to connections_; after that the vector can be walked without a
  // lock. The listening socket is closed last, when no thread polls it any more.
  ~RawServer() {
    {
      // Set under the mutex so that a stalled connection cannot check the flag, find it false and
      // then miss the notification just before it goes to sleep.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    accept_thread_.join();
    for (auto& t : connections_) t.join();
    ::close(fd_);
  }

  // `target` is appended as it stands, so it brings its own leading slash and has to be escaped
  // already. An empty one gives the bare origin.
  std::string Url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }

  // Returns a copy made under the lock, because connection threads may append while a test looks
  // at the list. Entries are in the order they were logged, which for concurrent requests need not
  // be the order they were sent.
  std::vector<RawRequest> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Connections accepted so far.
  size_t Connections() const {
    std::lock_guard lock(mutex_);
    return connection_count_;
  }

 private:
  bool Stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
  }

  // Polls in slices of 20 ms instead of blocking in accept, so a stop is noticed after about one
  // slice and the socket need not be closed under the running thread.
  void AcceptLoop() {
    while (!Stopping()) {
      pollfd p{fd_, POLLIN, 0};
      // Zero is a timeout and a negative value an error; both just lead back to the stop check.
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      {
        // Counted before the connection is served, so a client that has its answer can rely on
        // being included in Connections().
        std::lock_guard lock(mutex_);
        ++connection_count_;
      }
      // Each connection has its own thread, so one that stalls holds up no other. Finished threads
      // stay in the vector until the destructor joins them.
      connections_.emplace_back([this, c] { Serve(c); });
    }
  }

  // Reads with a short poll so that a stopping server never waits on a silent client.
  bool ReadMore(int c, std::string& in) {
    while (!Stopping()) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      // Zero means the client closed its side, a negative value an error. Either way the caller
      // gives up the connection, even in the middle of a request.
      if (n <= 0) return false;
      in.append(buf, static_cast<size_t>(n));
      return true;
    }
    return false;
  }

  // Answers requests on one connection until an answer says "Connection: close" (or is not
  // HTTP bytes) or the client goes.
  void Serve(int c) {
    // The buffer outlives a single request: bytes read beyond the end of one request are the
    // beginning of the next and are kept for it.
    std::string in;
    while (ServeOne(c, in)) {
    }
    ::close(c);
  }

  // Handles one request and returns whether the connection goes on. It reads up to the blank line,
  // then until the announced body is in, takes the request off the buffer, asks the handler for a
  // reply, logs the request and only then sends.
  bool ServeOne(int c, std::string& in) {
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos)
      if (!ReadMore(c, in)) return false;
    RawRequest req;
    req.head = in.substr(0, end);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the method is the first 3 characters and
    // the target the 6 - 3 - 1 = 2 characters from position 4.
    size_t sp1 = req.head.find(' '), sp2 = req.head.find(' ', sp1 + 1);
    req.method = req.head.substr(0, sp1);
    req.target = req.head.substr(sp1 + 1, sp2 - sp1 - 1);
    // Without the header, as for a GET, no body is expected. The name is matched in exactly this
    // spelling; 16 is its length including the colon and the space, and stoul stops at the end of
    // the line.
    size_t want = 0;
    if (auto cl = req.head.find("Content-Length: "); cl != std::string::npos) want = std::stoul(req.head.substr(cl + 16));
    // `end` is where the four characters of the blank line begin, so the left side counts the body
    // bytes read so far. The subtraction cannot wrap, because the search above found all four
    // characters.
    while (in.size() - end - 4 < want)
      if (!ReadMore(c, in)) return false;
    req.body = in.substr(end + 4, want);
    in.erase(0, end + 4 + want);
    // Called outside the lock, so handlers for different connections can run at the same time;
    // what a handler captures has to allow for that.
    std::string reply = handler_(req);
    {
      // Logged before the reply goes out, so once a client has its answer Requests() already holds
      // the request. For a stalled request the entry is the only sign that it arrived, and tests
      // wait for it.
      std::unique_lock lock(mutex_);
      requests_.push_back(req);
      // The wait gives up the mutex, so other connections and Requests() carry on meanwhile. Only
      // the destructor sets the flag, and the predicate also covers a stop that came before the
      // wait.
      if (reply == kStall) cv_.wait(lock, [&] { return stop_; });
    }
    // Returning false makes Serve close the socket: at once for a drop, and for a stall when the
    // server stops.
    if (reply == kStall || reply == kDrop) return false;
    ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    // The reply itself decides. A hand-written one that lacks this header line keeps the
    // connection open, just like one from HttpKeep.
    return reply.find("\r\nConnection: close\r\n") == std::string::npos;
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  // Guards stop_, connection_count_ and requests_, which the test thread shares with the server's
  // threads. It is mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  // Kept apart from connections_, whose size could not be read from the test thread: the accept
  // thread changes that vector without the lock.
  size_t connection_count_ = 0;
  std::vector<RawRequest> requests_;
  std::thread accept_thread_;
  std::vector<std::thread> connections_;
};

// A loopback HTTPS server with a self-signed certificate for 127.0.0.1 (its PEM file is the CA
// file to trust), one connection at a time: reads a request, answers "200 ok" and closes the
// connection. It records, per connection, whether the client resumed a TLS session.
class TlsServer {
 public:
  // Prepares what the thread uses before starting it: folder, certificate, context and listening
  // socket. A test can therefore read caFile() and connect as soon as the constructor returns.
  TlsServer() {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array, not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ovix-web-tls-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("test server: no temporary folder");
    dir_ = tmpl;
    ca_file_ = (dir_ / "cert.pem").string();
    MakeContext();
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
      throw std::runtime_error("test server cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }

  // The loop looks at the flag between connections, at the latest after a 20 ms poll, so the join
  // waits for the connection being served, if there is one. Socket and context are released only
  // afterwards, as the thread uses both.
  ~TlsServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
    // The overload with an error code reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Url(const std::string& target) const { return "https://127.0.0.1:" + std::to_string(port_) + target; }
  const std::string& caFile() const { return ca_file_; }
  // For each connection served, in order: whether it resumed a session.
  std::vector<bool> Resumed() const {
    std::lock_guard lock(mutex_);
    return resumed_;
  }

 private:
  // Makes a P-256 key and a certificate signed with it, writes the certificate to ca_file_ and
  // loads both into the server context. The private key stays in memory; the file holds the
  // certificate alone.
  void MakeContext() {
    base::crypto::Pkey key(EVP_EC_gen("P-256"));
    base::crypto::Cert cert(X509_new());
    if (!key || !cert) throw std::runtime_error("test server: no key");
    // X.509 counts versions from zero, so 2 stands for v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Both offsets are seconds from now: valid from one hour ago until one day ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    // This is the certificate's own name object and not a copy: the entry added to it lands in the
    // certificate, and there is nothing to free. Using the same name as issuer below makes the
    // certificate self-issued.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"}, std::pair{NID_subject_alt_name, "IP:127.0.0.1"}}) {
      X509V3_CTX v3;
      X509V3_set_ctx_nodb(&v3);
      // Issuer and subject are both this certificate, and there is no request or revocation list
      // to draw on.
      X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
      base::crypto::CertExtension ext(X509V3_EXT_conf_nid(nullptr, &v3, nid, value));
      if (!ext) throw std::runtime_error("test server: bad extension");
      // The certificate stores a copy, so `ext` can free its own at the end of the round; -1
      // appends at the end.
      X509_add_ext(cert.get(), ext.get(), -1);
    }
    // Signing comes last because the signature covers names, dates, key and extensions; a change
    // after it would make the certificate invalid.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) throw std::runtime_error("test server: cannot sign");
    FILE* f = std::fopen(ca_file_.c_str(), "w");
    // A failed open leaves this false, so the check below reports it together with the context
    // errors.
    const bool written = f && PEM_write_X509(f, cert.get()) == 1;
    if (f) std::fclose(f);
    ctx_ = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to certificate and key, so the local owners may go out
    // of scope.
    if (!written || !ctx_ || SSL_CTX_use_certificate(ctx_, cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx_, key.get()) != 1)
      throw std::runtime_error("test server: no TLS context");
  }

  // Serves one connection after another on this thread. A connection whose handshake fails is
  // closed without an entry in resumed_, so the list covers completed handshakes only.
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      // A read that gets nothing for two seconds fails, so a silent client cannot hold up this
      // thread, and with it the destructor's join, forever.
      timeval tv{2, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      // The connections get their SSL objects from one shared context. What the server needs to
      // recognise an earlier session lives there, so a new context per connection would make
      // resuming impossible.
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) {
        {
          // Recorded before the answer is sent, so a client that has its answer can count on the
          // entry being there.
          std::lock_guard lock(mutex_);
          resumed_.push_back(SSL_session_reused(ssl) == 1);
        }
        // The head, then as many body bytes as it announces.
        std::string in;
        char buf[4096];
        // npos means that the head is not complete yet; once the blank line is in, this becomes
        // the total number of bytes to read.
        size_t need = std::string::npos;
        while (need == std::string::npos || in.size() < need) {
          int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          in.append(buf, static_cast<size_t>(n));
          if (size_t end = in.find("\r\n\r\n"); need == std::string::npos && end != std::string::npos) {
            size_t length = 0;
            // The header has to lie before the blank line, so the same text inside a body does not
            // count.
            if (size_t at = in.find("Content-Length: "); at != std::string::npos && at < end) length = std::stoul(in.substr(at + 16));
            // With the blank line at 80 and a body of 3 bytes ("a=1"), 80 + 4 + 3 = 87 bytes are
            // needed. A request without a body is complete at the blank line.
            need = end + 4 + length;
          }
        }
        const std::string answer = Http(200, "OK", "ok");
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        // Sends the TLS close notice before the socket goes, so the client sees an orderly end and
        // not a stream cut off.
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(c);
    }
  }

  std::filesystem::path dir_;
  std::string ca_file_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the loop reads it without the mutex, which guards resumed_ alone.
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<bool> resumed_;
  std::thread thread_;
};

// The waits step the engine between checks, because a completion is delivered only at the end of a
// frame; a test that merely slept would never see its request done. Assert what they return before
// reading answers or the server's log.
class WebRequestTest : public test_support::EngineTest {
 protected:
  bool WaitDone(const std::shared_ptr<WebRequest>& r) {
    return StepUntil([&] { return r->isDone(); });
  }
  // Lets a test know that a request has reached the server, which for a stalling handler is the
  // only sign of progress before the test times it out or aborts it.
  bool WaitRequests(const RawServer& s, size_t n) {
    return StepUntil([&] { return s.Requests().size() >= n; });
  }
};

// Right after sending, the request must read as in progress even if the server answers at once.
// The target is compared as the server saw it: "%20" has to arrive unchanged, neither decoded nor
// escaped a second time.
TEST_F(WebRequestTest, GetDeliversStatusAndBodyAfterAFrame) {
  RawServer server([](const RawRequest&) { return Http(200, "OK", "hello"); });
  auto req = WebRequest::Get(server.Url("/path?a=1&b=x%20y"));
  req->SendWebRequest();
  EXPECT_FALSE(req->isDone());
  EXPECT_EQ(req->result(), Result::InProgress);
  ASSERT_TRUE(WaitDone(req));
  EXPECT_EQ(req->result(), Result::Success);
  EXPECT_EQ(req->responseCode(), 200);
  EXPECT_EQ(req->text(), "hello");
  EXPECT_EQ(req->data().size(), 5u);
  EXPECT_EQ(req->error(), "");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "GET");
  EXPECT_EQ(server.Requests()[0].target, "/path?a=1&b=x%20y");
  EXPECT_EQ(WebRequest::ActiveCount(), 0u);
}

// The table fixes how outcomes are told apart. A complete answer with an error status is a
// protocol error and keeps its body; one cut short is a data-processing error that keeps the
// status and the bytes so far; an exchange without a usable status is a connection error.
TEST_F(WebRequestTest, AnswersMapToResultKinds) {
  struct Case {
    const char* name;
    std::string reply;
    Result result;
    long code;
    std::string error;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"not found", Http(404, "Not Found", "missing"), Result::ProtocolError, 404, "HTTP/1.1 404 Not Found", "missing"},
      {"unauthorized", Http(401, "Unauthorized", "{}"), Result::ProtocolError, 401, "HTTP/1.1 401 Unauthorized", "{}"},
      {"server error", Http(500, "Internal Server Error", ""), Result::ProtocolError, 500, "HTTP/1.1 500 Internal Server Error", ""},
      {"no content", Http(204, "No Content", ""), Result::Success, 204, "", ""},
      {"dropped", kDrop, Result::ConnectionError, 0, "Received no data in response", ""},
      {"truncated", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"partial\":", Result::DataProcessingError,
       200, "Received incomplete data", "{\"partial\":"},
      // libcurl takes a connection that closes inside the headers for a finished answer.
      {"cut before the blank line", "HTTP/1.1 200 OK\r\nConnection: close\r\n", Result::DataProcessingError, 200,
       "Received incomplete data", ""},
      {"cut inside a header", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Le", Result::DataProcessingError, 200,
       "Received incomplete data", ""},
      {"cut after an informational answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nConnection: close\r\n",
       Result::DataProcessingError, 200, "Received incomplete data", ""},
      // libcurl reads a status below 100 from a line that reads "HTTP/2 ...", whatever the protocol.
      {"status zero", "HTTP/2 000 X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", Result::ConnectionError, 0,
       "Unsupported protocol", "ok"},
      {"status 99", "HTTP/2 099 X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", Result::ConnectionError, 99,
       "Unsupported protocol", "ok"},
      {"no version", "HTTP/200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", Result::ConnectionError, 0,
       "Unsupported protocol", "ok"},
      {"informational answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok",
       Result::Success, 200, "", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a server of its own. The handler refers to the case, which outlives it because
    // the server is destroyed at the end of the round.
    RawServer server([&](const RawRequest&) { return c.reply; });
    auto req = WebRequest::Get(server.Url("/x"));
    req->SendWebRequest();
    ASSERT_TRUE(WaitDone(req));
    EXPECT_EQ(req->result(), c.result) << ToString(req->result());
    EXPECT_EQ(req->responseCode(), c.code);
    EXPECT_EQ(req->error(), c.error);
    EXPECT_EQ(req->text(), c.body);
  }
}

TEST_F(WebRequestTest, UnreachableOrRefusedAddressesAreConnectionErrors) {
  // A port held bound without listening: connecting there is refused, and nobody else can
  // take it during the test.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // Closes the socket even when an ASSERT leaves the test early. Until then the port stays taken,
  // which the refused case depends on.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

  struct Case {
    std::string url;
    std::string error;
  };
  const std::vector<Case> cases = {
      {closed, "Cannot connect to destination host"},
      {"ftp://127.0.0.1/file", "Unsupported protocol"},
      {"file:///etc/hostname", "Unsupported protocol"},
      {"http://[::1/", "Malformed URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto req = WebRequest::Get(c.url);
    req->SendWebRequest();
    // Even a URL refused for its scheme or form must not end the request inside SendWebRequest;
    // the caller learns of the failure by the same path as for other requests.
    EXPECT_FALSE(req->isDone());
    ASSERT_TRUE(WaitDone(req));
    EXPECT_EQ(req->result(), Result::ConnectionError);
    EXPECT_EQ(req->error(), c.error);
    EXPECT_EQ(req->responseCode(), 0);
  }
}

// The body has 1000 bytes against a limit of 100. The answer is otherwise a complete 200, so the
// limit alone turns it into a data-processing error.
TEST_F(WebRequestTest, BodyOverTheLimitIsADataError) {
  RawServer server([](const RawRequest&) { return Http(200, "OK", std::string(1000, 'x')); });
  auto req = WebRequest::Get(server.Url("/big"));
  req->maxResponseBytes = 100;
  req->SendWebRequest();
  ASSERT_TRUE(WaitDone(req));
  EXPECT_EQ(req->result(), Result::DataProcessingError);
  EXPECT_EQ(req->error(), "Response too large");
}

// Tests both sides of the redirect limit and that a redirect cannot lead out of HTTP. /hop/5 takes
// five redirects (to 4, 3, 2, 1 and 0) and succeeds; /hop/6 would need a sixth and fails.
TEST_F(WebRequestTest, RedirectsFollowHttpOnlyAndAtMostFive) {
  // /hop/N redirects to /hop/N-1; /hop/0 answers. Other targets redirect to the given address.
  RawServer server([](const RawRequest& r) {
    if (r.target.starts_with("/hop/")) {
      int n = std::stoi(r.target.substr(5));
      // The method goes into the body so that a test can see how the last hop was made.
      if (n == 0) return Http(200, "OK", "final " + r.method);
      return Http(302, "Found", "", "Location: /hop/" + std::to_string(n - 1) + "\r\n");
    }
    if (r.target == "/to-file") return Http(302, "Found", "", "Location: file:///etc/hostname\r\n");
    if (r.target == "/to-ftp") return Http(302, "Found", "", "Location: ftp://127.0.0.1/x\r\n");
    return Http(303, "See Other", "", "Location: /hop/0\r\n");
  });
  struct Case {
    std::string target;
    Result result;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"/hop/5", Result::Success, "final GET", ""},
      {"/hop/6", Result::ConnectionError, "", "Redirect limit exceeded"},
      {"/to-file", Result::ConnectionError, "", "Unsupported protocol"},
      {"/to-ftp", Result::ConnectionError, "", "Unsupported protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto req = WebRequest::Get(server.Url(c.target));
    req->SendWebRequest();
    ASSERT_TRUE(WaitDone(req));
    EXPECT_EQ(req->result(), c.result) << req->error();
    EXPECT_EQ(req->text(), c.text);
    EXPECT_EQ(req->error(), c.error);
  }
  // A form posted to a 303 ends as a GET of the new address.
  WWWForm form;
  form.AddField("a", "1");
  auto post = WebRequest::Post(server.Url("/post"), form);
  post->SendWebRequest();
  ASSERT_TRUE(WaitDone(post));
  EXPECT_EQ(post->text(), "final GET");
}

// The server sends the body back, so the text is the form as it went over the wire. The values
// contain what the encoding has to change: a space, "+", "/", "=", "&" and a two-byte UTF-8
// letter, which becomes one escape per byte.
TEST_F(WebRequestTest, PostSendsTheUrlEncodedForm) {
  RawServer server([](const RawRequest& r) { return Http(200, "OK", r.body); });
  WWWForm form;
  form.AddField("a", 1);
  form.AddField("b", "x y");
  form.AddField("sig", "ab+c/d==");
  form.AddField("u", "\xC3\xBC&=");
  auto req = WebRequest::Post(server.Url("/form"), form);
  req->SendWebRequest();
  ASSERT_TRUE(WaitDone(req));
  EXPECT_EQ(req->result(), Result::Success);
  EXPECT_EQ(req->text(), "a=1&b=x+y&sig=ab%2Bc%2Fd%3D%3D&u=%C3%BC%26%3D");
  auto seen = server.Requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_NE(seen.head.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
  // With an Expect header the client would hold back the body for an interim answer, which this
  // server never sends by itself.
  EXPECT_EQ(seen.head.find("Expect:"), std::string::npos);
}

// The parameters travel in the query, so the target has to arrive whole along with the verb.
TEST_F(WebRequestTest, DeleteSendsTheVerbAndQuery) {
  RawServer server([](const RawRequest&) { return Http(200, "OK", "{\"success\":true}"); });
  auto req = WebRequest::Delete(server.Url("/api/delUser?id=7&rand=1"));
  req->SendWebRequest();
  ASSERT_TRUE(WaitDone(req));
  EXPECT_EQ(req->result(), Result::Success);
  EXPECT_EQ(req->text(), "{\"success\":true}");
  auto seen = server.Requests().at(0);
  EXPECT_EQ(seen.method, "DELETE");
  EXPECT_EQ(seen.target, "/api/delUser?id=7&rand=1");
}

// The two encodings differ in three characters: a space is "%20" in a query and "+" in a form, "~"
// is kept in a query but escaped in a form, and "*" is the other way round.
TEST(WebEncodingTest, EscapesQueryComponentsAndFormFields) {
  EXPECT_EQ(EscapeDataString("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(EscapeDataString("x y+z/=&?"), "x%20y%2Bz%2F%3D%26%3F");
  EXPECT_EQ(EscapeDataString("\xE4\xB8\xAD"), "%E4%B8%AD");
  EXPECT_EQ(EscapeDataString(""), "");
  WWWForm form;
  form.AddField("k~*", "v~*");
  EXPECT_EQ(form.data(), "k%7E*=v%7E*");
  EXPECT_THROW(form.AddField("", "x"), std::invalid_argument);
  // The rejected field must leave the form as it was.
  EXPECT_EQ(form.fields().size(), 1u);
}

// Compares the form encoder with a plain byte-by-byte one. Runs of 0 to 9 kept bytes offer 1 + 2 +
// ... + 10 = 55 places, so 256 byte values give 14080 forms. An encoder that copies kept runs in
// one piece is thus checked at the start, middle and end of a run.
TEST(WebEncodingTest, FormBodiesMatchTheBytewiseEncodingWhereverTheEscapesFall) {
  auto bytewise = [](std::string_view text) {
    std::string out;
    // Unsigned, because isalnum must not be given a negative value and a byte from 0x80 up has to
    // print as two hex digits. In the default "C" locale isalnum accepts ASCII letters and digits
    // only.
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
        out += static_cast<char>(c);
      else if (c == ' ')
        out += '+';
      else
        out += fmt::format("%{:02X}", c);
    }
    return out;
  };
  // Every byte value, alone and at each place of kept runs of 0 to 9 bytes.
  for (int b = 0; b < 256; ++b) {
    for (size_t len = 0; len < 10; ++len) {
      for (size_t at = 0; at <= len; ++at) {
        std::string value(len, 'k');
        // With len 3, at 1 and a space this gives "k kk", which must encode to "k+kk".
        value.insert(at, 1, static_cast<char>(b));
        WWWForm form;
        form.AddField("f", value);
        ASSERT_EQ(form.data(), "f=" + bytewise(value)) << "byte " << b << " at " << at << " of " << len;
      }
    }
  }
}

// Tries each byte between kept letters and then alone, appended to existing text. The second half
// also shows that AppendEscapedData leaves the "k=" already in the string untouched.
TEST(WebEncodingTest, QueryEscapesMatchTheBytewiseEncodingForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    const bool kept = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    const std::string one = kept ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
    const std::string value = "ab" + std::string(1, static_cast<char>(c)) + "yz";
    ASSERT_EQ(EscapeDataString(value), "ab" + one + "yz") << "byte " << b;
    std::string out = "k=";
    AppendEscapedData(out, std::string(1, static_cast<char>(c)));
    ASSERT_EQ(out, "k=" + one) << "byte " << b;
  }
}

// The limit counts engine time, so the test moves the clock by hand. The first step of 1.0 s stays
// inside the 2 s limit; with the next 1.5 s at least 2.5 s have passed since sending, and that
// frame ends the request.
TEST_F(WebRequestTest, TimeoutEndsAStalledRequestOnTheEngineClock) {
  RawServer server([](const RawRequest&) { return kStall; });
  auto req = WebRequest::Get(server.Url("/slow"));
  req->timeout = 2;
  req->SendWebRequest();
  // The request has to be at the server first, so that the timeout ends a transfer that is really
  // under way.
  ASSERT_TRUE(WaitRequests(server, 1));
  Step(1.0f);
  EXPECT_FALSE(req->isDone());
  Step(1.5f);
  ASSERT_TRUE(req->isDone());
  EXPECT_EQ(req->result(), Result::ConnectionError);
  EXPECT_EQ(req->error(), "Request timeout");
  EXPECT_EQ(WebRequest::ActiveCount(), 0u);
}

TEST_F(WebRequestTest, WithoutTimeoutAStalledRequestWaitsUntilAborted) {
  RawServer server([](const RawRequest&) { return kStall; });
  auto req = WebRequest::Get(server.Url("/slow"));
  req->SendWebRequest();
  ASSERT_TRUE(WaitRequests(server, 1));
  // 3000 seconds of engine time pass without ending the request, because `timeout` was left at 0.
  for (int i = 0; i < 3; ++i) Step(1000.0f);
  EXPECT_FALSE(req->isDone());
  req->Abort();
  // An abort takes effect at once, without a frame in between. The second one below must change
  // nothing.
  EXPECT_TRUE(req->isDone());
  EXPECT_EQ(req->result(), Result::ConnectionError);
  EXPECT_EQ(req->error(), "Request aborted");
  EXPECT_EQ(WebRequest::ActiveCount(), 0u);
  req->Abort();
  EXPECT_EQ(req->error(), "Request aborted");
}

// An abort before sending is final: the send starts nothing and its awaiter is ready at once, so a
// routine awaiting it would not be suspended. That send still uses up the single one allowed,
// hence the exception on the next.
TEST_F(WebRequestTest, AbortBeforeSendingSendsNothing) {
  auto req = WebRequest::Get("http://127.0.0.1:9/");
  req->Abort();
  auto awaiter = req->SendWebRequest();
  EXPECT_TRUE(awaiter.await_ready());
  EXPECT_EQ(WebRequest::ActiveCount(), 0u);
  EXPECT_EQ(req->result(), Result::ConnectionError);
  EXPECT_THROW(req->SendWebRequest(), std::logic_error);
}

// Notes the frame before sending and the frame after the wait, so a test can tell that the routine
// resumed in a later frame. resumedFrame stays at -1 until then and serves as the signal to wait
// for.
class Fetcher : public Component {
 public:
  Routine Fetch(std::string url) {
    sentFrame = Engine::Get().frameCount();
    // The awaiter lives in the suspended routine and holds a reference to the request, so the
    // request stays alive while the routine waits. Destroying the routine drops that reference,
    // and as it is the last one the transfer is aborted.
    auto req = co_await WebRequest::Get(std::move(url))->SendWebRequest();
    // Set before the result and the text, but nothing suspends in between, so a test that sees
    // this frame number sees the other two as well.
    resumedFrame = Engine::Get().frameCount();
    result = req->result();
    text = req->text();
  }
  int64_t sentFrame = -1;
  int64_t resumedFrame = -1;
  Result result = Result::InProgress;
  std::string text;
};

TEST_F(WebRequestTest, RoutineAwaitsTheRequest) {
  RawServer server([](const RawRequest&) { return Http(200, "OK", "awaited"); });
  auto fetcher = SceneObject::Create("fetcher")->AddComponent<Fetcher>();
  fetcher->StartRoutine(fetcher->Fetch(server.Url("/a")));
  ASSERT_TRUE(StepUntil([&] { return fetcher->resumedFrame >= 0; }));
  EXPECT_GT(fetcher->resumedFrame, fetcher->sentFrame);
  EXPECT_EQ(fetcher->result, Result::Success);
  EXPECT_EQ(fetcher->text, "awaited");
}

// Covers two ways of losing the last handle in flight: the test clears its own four, and
// destroying the owner object ends the routine that holds the fifth. The count has to go from 5 to
// 1 at once, and to 0 after the two steps that follow the destruction.
TEST_F(WebRequestTest, DroppingRequestsInFlightRemovesThem) {
  RawServer server([](const RawRequest&) { return kStall; });
  std::vector<std::shared_ptr<WebRequest>> reqs;
  for (int i = 0; i < 4; ++i) {
    reqs.push_back(WebRequest::Get(server.Url("/s" + std::to_string(i))));
    reqs.back()->SendWebRequest();
  }
  // One more awaited by a routine whose owner goes away.
  auto obj = SceneObject::Create("owner");
  auto fetcher = obj->AddComponent<Fetcher>();
  fetcher->StartRoutine(fetcher->Fetch(server.Url("/owned")));
  ASSERT_TRUE(WaitRequests(server, 5));
  EXPECT_EQ(WebRequest::ActiveCount(), 5u);
  reqs.clear();
  EXPECT_EQ(WebRequest::ActiveCount(), 1u);
  Destroy(Ref<SceneObject>(obj));
  Step();
  Step();
  EXPECT_EQ(WebRequest::ActiveCount(), 0u);
}

// The server puts the target into the body, so an answer handed to the wrong request would show.
TEST_F(WebRequestTest, ManyConcurrentRequestsKeepTheirOwnAnswers) {
  RawServer server([](const RawRequest& r) { return Http(200, "OK", "answer " + r.target); });
  std::vector<std::shared_ptr<WebRequest>> reqs;
  for (int i = 0; i < 20; ++i) {
    reqs.push_back(WebRequest::Get(server.Url("/n" + std::to_string(i))));
    reqs.back()->SendWebRequest();
  }
  ASSERT_TRUE(StepUntil([&] { return std::all_of(reqs.begin(), reqs.end(), [](auto& r) { return r->isDone(); }); }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(reqs[i]->text(), "answer /n" + std::to_string(i));
}

// The engine is replaced while the transfer is under way. The completion must still arrive,
// delivered by a frame of the new engine.
TEST_F(WebRequestTest, RequestInFlightCompletesAfterEngineReset) {
  RawServer server([](const RawRequest&) { return Http(200, "OK", "after reset"); });
  auto req = WebRequest::Get(server.Url("/r"));
  req->SendWebRequest();
  Engine::Reset();
  ASSERT_TRUE(WaitDone(req));
  EXPECT_EQ(req->text(), "after reset");
  // A request sent under the new engine is polled too.
  auto next = WebRequest::Get(server.Url("/r2"));
  next->SendWebRequest();
  ASSERT_TRUE(WaitDone(next));
  EXPECT_EQ(next->result(), Result::Success);
}

// A proxy named in the environment would reroute every request; none is used.
TEST_F(WebRequestTest, IgnoresProxiesFromTheEnvironment) {
  RawServer proxy([](const RawRequest&) { return Http(200, "OK", "from the proxy"); });
  RawServer server([](const RawRequest&) { return Http(200, "OK", "direct"); });
  const std::string proxyUrl = proxy.Url("");
  // libcurl reads the http_proxy variable in lower case only, so a capital HTTP_PROXY would prove
  // nothing here.
  for (const char* name : {"http_proxy", "ALL_PROXY", "all_proxy"}) {
    SCOPED_TRACE(name);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    ::setenv(name, proxyUrl.c_str(), 1);
    auto req = WebRequest::Get(server.Url("/through"));
    req->SendWebRequest();
    // Kept in a variable so that the environment is restored before the assertion; a failing
    // ASSERT returns from the test and would leave the proxy set for later ones.
    const bool done = WaitDone(req);
    ::unsetenv(name);
    ASSERT_TRUE(done);
    EXPECT_EQ(req->result(), Result::Success) << req->error();
    EXPECT_EQ(req->text(), "direct");
  }
  EXPECT_TRUE(proxy.Requests().empty());
}

// Transfers run on the worker; their outcome reaches the request only at the end of a frame, so
// a test can wait for the worker and know the next step delivers.
TEST_F(WebRequestTest, WorkerFinishesTransfersThatTheNextFrameDelivers) {
  RawServer server([](const RawRequest& r) { return Http(200, "OK", "body " + r.target); });
  std::vector<std::shared_ptr<WebRequest>> reqs;
  for (int i = 0; i < 8; ++i) {
    reqs.push_back(WebRequest::Get(server.Url("/w" + std::to_string(i))));
    reqs.back()->SendWebRequest();
  }
  // The transfers are finished here but no frame has ended, so the requests must still read as not
  // done and still count as active.
  ASSERT_TRUE(WebRequest::WaitForWorker());
  EXPECT_EQ(server.Requests().size(), 8u);
  for (const auto& r : reqs) EXPECT_FALSE(r->isDone()) << "not before the end of a frame";
  EXPECT_EQ(WebRequest::ActiveCount(), 8u);
  Step();
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(reqs[i]->isDone());
    EXPECT_EQ(reqs[i]->text(), "body /w" + std::to_string(i));
  }
  EXPECT_EQ(WebRequest::ActiveCount(), 0u);
}

// The server does not answer, so the first wait has to run into its 50 ms limit and return false.
// Once the request is aborted nothing is left on the worker, and the second wait succeeds.
TEST_F(WebRequestTest, WaitForWorkerGivesUpOnAStalledTransfer) {
  RawServer server([](const RawRequest&) { return kStall; });
  auto req = WebRequest::Get(server.Url("/stalled"));
  req->SendWebRequest();
  ASSERT_TRUE(WaitRequests(server, 1));
  EXPECT_FALSE(WebRequest::WaitForWorker(std::chrono::milliseconds(50)));
  req->Abort();
  EXPECT_TRUE(WebRequest::WaitForWorker()) << "the aborted transfer leaves the worker";
}

// A transfer that finished on the worker but was not delivered yet: an abort or the last handle
// going away wins, and the late completion is dropped.
TEST_F(WebRequestTest, EndingARequestBeforeItsCompletionIsDeliveredDropsIt) {
  RawServer server([](const RawRequest&) { return Http(200, "OK", "late"); });
  auto aborted = WebRequest::Get(server.Url("/a"));
  auto dropped = WebRequest::Get(server.Url("/b"));
  auto kept = WebRequest::Get(server.Url("/c"));
  // The braced list copies the three handles, but the copies end with the loop, so the reset below
  // does let go of the last one.
  for (auto& r : {aborted, dropped, kept}) r->SendWebRequest();
  ASSERT_TRUE(WebRequest::WaitForWorker());
  aborted->Abort();
  std::weak_ptr<WebRequest> weak = dropped;
  dropped.reset();
  // Expired right away: nothing else, the worker included, keeps the request object alive.
  EXPECT_TRUE(weak.expired());
  Step();
  EXPECT_EQ(aborted->result(), Result::ConnectionError);
  EXPECT_EQ(aborted->error(), "Request aborted");
  // The answer had reached the worker, yet an aborted request shows none of it.
  EXPECT_EQ(aborted->text(), "");
  EXPECT_EQ(kept->result(), Result::Success);
  EXPECT_EQ(kept->text(), "late");
  EXPECT_EQ(WebRequest::ActiveCount(), 0u);
}

// Requests sent from a frame, with the worker busy on others, each end once with their own
// answer; the main thread is never the one waiting on a socket.
TEST_F(WebRequestTest, RequestsSentWhileOthersRunKeepTheirAnswers) {
  RawServer server([](const RawRequest& r) {
    if (r.target == "/slow") return kStall;
    return Http(200, "OK", r.method + " " + r.target + " " + r.body);
  });
  auto slow = WebRequest::Get(server.Url("/slow"));
  slow->SendWebRequest();
  ASSERT_TRUE(WaitRequests(server, 1));
  std::vector<std::shared_ptr<WebRequest>> reqs;
  // Each frame adds two requests, so the POST of frame n is at index 2n and the DELETE at 2n + 1;
  // frame 3 has 6 and 7.
  for (int frame = 0; frame < 5; ++frame) {
    WWWForm form;
    form.AddField("n", frame);
    reqs.push_back(WebRequest::Post(server.Url("/p" + std::to_string(frame)), form));
    reqs.back()->SendWebRequest();
    reqs.push_back(WebRequest::Delete(server.Url("/d" + std::to_string(frame))));
    reqs.back()->SendWebRequest();
    Step();
  }
  ASSERT_TRUE(StepUntil([&] { return std::all_of(reqs.begin(), reqs.end(), [](auto& r) { return r->isDone(); }); }));
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(reqs[2 * frame]->text(), "POST /p" + std::to_string(frame) + " n=" + std::to_string(frame));
    // A DELETE has no body here, so the text ends with the space that would come before one.
    EXPECT_EQ(reqs[2 * frame + 1]->text(), "DELETE /d" + std::to_string(frame) + " ");
  }
  EXPECT_FALSE(slow->isDone());
  EXPECT_EQ(WebRequest::ActiveCount(), 1u);
}

// What a prepare step saw: the thread it ran on and the body.
struct Seen {
  std::thread::id thread;
  std::string body;
};

// The counter is shared and atomic because the step runs on the worker while the test reads it on
// the main thread. The body is copied, so the record does not depend on how long the viewed bytes
// live.
WebRequest::Prepare Record(std::shared_ptr<std::atomic<int>> runs) {
  return [runs](std::string_view body) -> std::shared_ptr<void> {
    runs->fetch_add(1);
    return std::make_shared<Seen>(Seen{std::this_thread::get_id(), std::string(body)});
  };
}

// The prepare step runs on the worker for answers that end as a success, and its value is
// delivered with them; other outcomes carry none.
TEST_F(WebRequestTest, PrepareRunsOnTheWorkerForSuccessfulAnswers) {
  struct Case {
    const char* name;
    std::string reply;
    Result result;
    bool prepared;
  };
  const std::vector<Case> cases = {
      {"ok", Http(200, "OK", "{\"a\":1}"), Result::Success, true},
      {"no content", Http(204, "No Content", ""), Result::Success, true},
      {"redirected", "", Result::Success, true},
      {"not found", Http(404, "Not Found", "missing"), Result::ProtocolError, false},
      {"dropped", kDrop, Result::ConnectionError, false},
      {"truncated", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\n{", Result::DataProcessingError, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](const RawRequest& r) {
      // An empty reply marks the redirect case: /x answers 302 with the body "hop" and /y answers
      // 200 with "landed". The step must run once, for the second body only.
      if (c.reply.empty()) return r.target == "/x" ? Http(302, "Found", "hop", "Location: /y\r\n") : Http(200, "OK", "landed");
      return c.reply;
    });
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto req = WebRequest::Get(server.Url("/x"));
    req->prepare = Record(runs);
    req->SendWebRequest();
    // Once this returns the step has run or been passed over, so its value exists but has to stay
    // hidden until a frame delivers it.
    ASSERT_TRUE(WebRequest::WaitForWorker());
    EXPECT_FALSE(req->prepared()) << "nothing before the completion is delivered";
    Step();
    ASSERT_TRUE(req->isDone());
    EXPECT_EQ(req->result(), c.result) << ToString(req->result());
    EXPECT_EQ(runs->load(), c.prepared ? 1 : 0);
    ASSERT_EQ(req->prepared() != nullptr, c.prepared);
    if (!c.prepared) continue;
    // prepared() carries no type; the cast is right because Record made the value as a Seen.
    const auto& seen = *static_cast<const Seen*>(req->prepared().get());
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(seen.body, req->text()) << "the final answer's body";
  }
}

// A throwing step leaves the request's outcome alone; a request that ends before its completion
// is delivered drops what the step made.
TEST_F(WebRequestTest, PrepareFailuresAndEndedRequestsDeliverNothing) {
  RawServer server([](const RawRequest& r) { return Http(200, "OK", "body " + r.target); });
  auto throwing = WebRequest::Get(server.Url("/t"));
  throwing->prepare = [](std::string_view) -> std::shared_ptr<void> { throw std::runtime_error("cannot read"); };
  auto runs = std::make_shared<std::atomic<int>>(0);
  auto aborted = WebRequest::Get(server.Url("/a"));
  aborted->prepare = Record(runs);
  auto dropped = WebRequest::Get(server.Url("/d"));
  dropped->prepare = Record(runs);
  for (auto& r : {throwing, aborted, dropped}) r->SendWebRequest();
  ASSERT_TRUE(WebRequest::WaitForWorker());
  // Two runs, from the aborted and the dropped request: both were still alive when their transfers
  // ended. The throwing step does not count itself.
  EXPECT_EQ(runs->load(), 2);
  aborted->Abort();
  dropped.reset();
  Step();
  EXPECT_EQ(throwing->result(), Result::Success);
  EXPECT_EQ(throwing->text(), "body /t");
  EXPECT_FALSE(throwing->prepared());
  EXPECT_EQ(aborted->error(), "Request aborted");
  EXPECT_FALSE(aborted->prepared());
  EXPECT_EQ(WebRequest::ActiveCount(), 0u);
}

// A later connection to a service met before resumes its TLS session instead of a full
// handshake, also for requests that change state (they open a connection of their own).
TEST_F(WebRequestTest, LaterConnectionsToAServiceResumeItsTlsSession) {
  TlsServer server;
  // The CA file is a process-wide setting, so the earlier value is kept and put back at the end.
  const std::string before = WebRequest::CertificateAuthorityFile();
  WebRequest::SetCertificateAuthorityFile(server.caFile());
  // The server closes the connection after each answer, so these four requests need four
  // connections. The first has no session to offer and does a full handshake; the other three must
  // resume.
  for (const char* verb : {"GET", "GET", "POST", "DELETE"}) {
    SCOPED_TRACE(verb);
    std::shared_ptr<WebRequest> req;
    if (std::string_view(verb) == "POST") {
      WWWForm form;
      form.AddField("a", 1);
      req = WebRequest::Post(server.Url("/t"), form);
    } else if (std::string_view(verb) == "DELETE") {
      req = WebRequest::Delete(server.Url("/t"));
    } else {
      req = WebRequest::Get(server.Url("/t"));
    }
    req->SendWebRequest();
    // One request at a time: a session can be resumed only after an earlier connection has
    // received it.
    ASSERT_TRUE(WaitDone(req));
    EXPECT_EQ(req->result(), Result::Success) << req->error();
    EXPECT_EQ(req->text(), "ok");
  }
  WebRequest::SetCertificateAuthorityFile(before);
  EXPECT_EQ(server.Resumed(), (std::vector<bool>{false, true, true, true}));
}

// A prepared value nobody else holds is freed on the worker when its request goes away; one
// still held elsewhere stays with its holder.
TEST_F(WebRequestTest, PreparedValuesLeftBehindAreFreedOnTheWorker) {
  // Stores the thread it is destroyed on. The test holds the flag too, so the flag outlives the
  // object, and a default thread id in it means that nothing has been freed yet.
  struct Tracked {
    std::shared_ptr<std::atomic<std::thread::id>> freed_on;
    ~Tracked() {
      if (freed_on) freed_on->store(std::this_thread::get_id());
    }
  };
  RawServer server([](const RawRequest& r) { return Http(200, "OK", r.target); });
  auto left = std::make_shared<std::atomic<std::thread::id>>();
  auto kept = std::make_shared<std::atomic<std::thread::id>>();
  auto make = [&](const std::string& target, std::shared_ptr<std::atomic<std::thread::id>> flag) {
    auto req = WebRequest::Get(server.Url(target));
    req->prepare = [flag](std::string_view) -> std::shared_ptr<void> {
      // The flag is set on the finished object, so no temporary Tracked exists whose destructor
      // would fill it in too early.
      auto t = std::make_shared<Tracked>();
      t->freed_on = flag;
      return t;
    };
    req->SendWebRequest();
    return req;
  };
  auto a = make("/left", left);
  auto b = make("/kept", kept);
  ASSERT_TRUE(WaitDone(a));
  ASSERT_TRUE(WaitDone(b));
  // This extra reference makes the difference: the value of `a` loses its last holder along with
  // the request, that of `b` does not.
  std::shared_ptr<void> holder = b->prepared();
  a.reset();
  b.reset();
  // The next transfer gives the worker its round.
  auto next = WebRequest::Get(server.Url("/next"));
  next->SendWebRequest();
  ASSERT_TRUE(WebRequest::WaitForWorker());
  const std::thread::id none;
  EXPECT_NE(left->load(), none);
  EXPECT_NE(left->load(), std::this_thread::get_id());
  EXPECT_EQ(kept->load(), none);
  // The last holder lets go on the main thread, so this value is freed right here.
  holder.reset();
  EXPECT_EQ(kept->load(), std::this_thread::get_id());
}

// Connections are reused, except that a request that changes state always opens its own (so
// the transport can never send it twice); later requests may reuse that one.
TEST_F(WebRequestTest, GetsReuseConnectionsAndStateChangesOpenTheirOwn) {
  struct Case {
    const char* name;
    std::vector<std::string> verbs;
    size_t connections;
  };
  // The expected count is one for the first request plus one for each later POST or DELETE. "get
  // post" gives 1 + 1 = 2, while "post get" stays at 1 because the GET takes over the open
  // connection.
  const std::vector<Case> cases = {
      {"get get get", {"GET", "GET", "GET"}, 1},
      {"get post", {"GET", "POST"}, 2},
      {"get delete", {"GET", "DELETE"}, 2},
      {"post get", {"POST", "GET"}, 1},
      {"post post", {"POST", "POST"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server leaves the connection open, so it is up to the client whether a new one is made.
    RawServer server([](const RawRequest& r) { return HttpKeep(r.method); });
    for (const auto& verb : c.verbs) {
      std::shared_ptr<WebRequest> req;
      if (verb == "POST") {
        WWWForm form;
        form.AddField("a", 1);
        req = WebRequest::Post(server.Url("/k"), form);
      } else if (verb == "DELETE") {
        req = WebRequest::Delete(server.Url("/k"));
      } else {
        req = WebRequest::Get(server.Url("/k"));
      }
      req->SendWebRequest();
      // Each answer is awaited before the next request, since a connection still busy with one
      // exchange could not be reused for another.
      ASSERT_TRUE(WaitDone(req));
      EXPECT_EQ(req->result(), Result::Success) << req->error();
      EXPECT_EQ(req->text(), verb);
    }
    EXPECT_EQ(server.Connections(), c.connections);
  }
}


// ---- texture downloads ----

// A 1 x 1 red PNG.
const std::string kRedPng = [] {
  const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
                               0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
                               0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00,
                               0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E,
                               0x44, 0xAE, 0x42, 0x60, 0x82};
  // The length is passed along because the data contains zero bytes, at which a constructor for C
  // strings would stop.
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}();

class WebRequestTextureTest : public WebRequestTest {
 protected:
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const auto path = temp_->path() / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a request can open it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // alive() comes first because a failed download leaves a reference with no texture behind it,
  // whose size and pixels must not be read. Of the first pixel only red and green are compared.
  static bool IsRed(const Ref<Texture2D>& t) {
    return t.alive() && t->width() == 1 && t->height() == 1 && t->rgba()[0] == 255 && t->rgba()[1] == 0;
  }
};

TEST_F(WebRequestTextureTest, FilesAreReadAtTheEndOfTheFrameTheyWereSentIn) {
  const std::string png = WriteFile("a.png", kRedPng);
  const std::string text = WriteFile("a.txt", "not an image");
  // The image plus 100 zero bytes is longer than 100 bytes whatever the image's size, so it breaks
  // the limit its case sets.
  const std::string big = WriteFile("big.png", kRedPng + std::string(100, '\0'));
  // A pipe with no writer: opening it for a plain read would wait forever.
  const std::string fifo = (temp_->path() / "pipe.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string url;
    size_t limit;
    Result result;
    std::string error;
  };
  // The scheme is accepted in capitals and "localhost" as the host. A missing or empty path gives
  // "Cannot open", while a folder and a pipe exist but are not plain files and give "Cannot read".
  const std::vector<Case> cases = {
      {"file://" + png, 1024, Result::Success, ""},
      {"FILE://localhost" + png, 1024, Result::Success, ""},
      {"file://" + temp_->path().string() + "/missing.png", 1024, Result::ConnectionError,
       "Cannot open file: " + temp_->path().string() + "/missing.png"},
      {"file://" + temp_->path().string(), 1024, Result::ConnectionError, "Cannot read file: " + temp_->path().string()},
      {"file://" + fifo, 1024, Result::ConnectionError, "Cannot read file: " + fifo},
      {"file://", 1024, Result::ConnectionError, "Cannot open file: "},
      {"file://" + text, 1024, Result::DataProcessingError, "Not a PNG image"},
      {"file://" + big, 100, Result::DataProcessingError, "Response too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto req = WebRequestTexture::GetTexture(c.url);
    req->maxResponseBytes = c.limit;
    req->SendWebRequest();
    EXPECT_FALSE(req->isDone());
    Step();
    ASSERT_TRUE(req->isDone());
    EXPECT_EQ(req->result(), c.result);
    EXPECT_EQ(req->error(), c.error);
    // No HTTP answer is involved, so the status stays 0 even on success.
    EXPECT_EQ(req->responseCode(), 0);
    EXPECT_EQ(IsRed(req->texture()), c.result == Result::Success);
    EXPECT_EQ(req->texture().alive(), c.result == Result::Success);
  }
}

// The last two cases show which failure wins: text sent with status 200 fails as an image, while
// the 404 stays a protocol error although its body is no image either.
TEST_F(WebRequestTextureTest, NetworkBodiesAreDecodedAndFailuresNamed) {
  RawServer server([](const RawRequest& r) {
    if (r.target == "/red.png") return Http(200, "OK", kRedPng);
    if (r.target == "/text") return Http(200, "OK", "<html></html>");
    return Http(404, "Not Found", "no such avatar");
  });
  struct Case {
    std::string target;
    Result result;
    long code;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"/red.png", Result::Success, 200, ""},
      {"/text", Result::DataProcessingError, 200, "Not a PNG image"},
      {"/gone.png", Result::ProtocolError, 404, "HTTP/1.1 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto req = WebRequestTexture::GetTexture(server.Url(c.target));
    req->SendWebRequest();
    EXPECT_FALSE(req->isDone());
    ASSERT_TRUE(StepUntil([&] { return req->isDone(); }));
    EXPECT_EQ(req->result(), c.result);
    EXPECT_EQ(req->responseCode(), c.code);
    EXPECT_EQ(req->error(), c.error);
    EXPECT_EQ(IsRed(req->texture()), c.result == Result::Success);
  }
  ASSERT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.Requests()[0].method, "GET");
  // Other schemes stay refused by the transport.
  auto ftp = WebRequestTexture::GetTexture("ftp://127.0.0.1/a.png");
  ftp->SendWebRequest();
  ASSERT_TRUE(StepUntil([&] { return ftp->isDone(); }));
  EXPECT_EQ(ftp->result(), Result::ConnectionError);
  EXPECT_EQ(ftp->error(), "Unsupported protocol");
}

// `texture` is checked after the routine has finished and released its request, so the picture has
// to outlive the request that brought it.
class TextureFetcher : public Component {
 public:
  Routine Fetch(std::string url) {
    sentFrame = Engine::Get().frameCount();
    auto req = co_await WebRequestTexture::GetTexture(std::move(url))->SendWebRequest();
    resumedFrame = Engine::Get().frameCount();
    texture = req->texture();
  }
  int64_t sentFrame = -1;
  int64_t resumedFrame = -1;
  Ref<Texture2D> texture;
};

TEST_F(WebRequestTextureTest, RoutinesAwaitAndEndedDownloadsReadNothing) {
  const std::string png = WriteFile("a.png", kRedPng);
  auto fetcher = SceneObject::Create("fetcher")->AddComponent<TextureFetcher>();
  fetcher->StartRoutine(fetcher->Fetch("file://" + png));
  ASSERT_TRUE(StepUntil([&] { return fetcher->resumedFrame >= 0; }));
  EXPECT_GT(fetcher->resumedFrame, fetcher->sentFrame);
  EXPECT_TRUE(IsRed(fetcher->texture));

  // Aborted before the frame ends: the file is not read, even if it appears meanwhile.
  const std::string later = temp_->path().string() + "/later.png";
  auto aborted = WebRequestTexture::GetTexture("file://" + later);
  aborted->SendWebRequest();
  aborted->Abort();
  WriteFile("later.png", kRedPng);
  Step();
  EXPECT_EQ(aborted->result(), Result::ConnectionError);
  EXPECT_EQ(aborted->error(), "Request aborted");
  EXPECT_FALSE(aborted->texture().alive());
  // The abort does not make the request sendable again; its one send is used up.
  EXPECT_THROW(aborted->SendWebRequest(), std::logic_error);

  // Dropped before the frame ends, and one sent into an engine that is reset.
  WebRequestTexture::GetTexture("file://" + png)->SendWebRequest();
  auto across = WebRequestTexture::GetTexture("file://" + png);
  across->SendWebRequest();
  Engine::Reset();
  auto fresh = WebRequestTexture::GetTexture("file://" + png);
  fresh->SendWebRequest();
  // One frame has to deliver both files: the one sent before the reset and the one sent after it.
  Step();
  EXPECT_TRUE(IsRed(fresh->texture()));
  EXPECT_TRUE(IsRed(across->texture()));
}

}  // namespace
}  // namespace engine
