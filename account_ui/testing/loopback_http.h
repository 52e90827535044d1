/*
 * Binding and listening finish in the constructor before the worker thread starts, so Url() names
 * a reachable port as soon as the object exists. The worker then accepts a client, reads the
 * request head, records the target, calls the handler and writes the reply in sequence, so a slow
 * handler holds up later clients. Test threads read the recorded list while the worker appends to
 * it, hence the mutex; the atomic stop flag carries the destructor's request to end.
 */
#pragma once
// A loopback HTTP/1.1 server for tests: one thread, one request per connection, the answer from
// a handler given the request target; the targets seen are recorded in order.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace com::zarn::sdk::test_support {

class LoopbackHttp {
 public:
  struct Reply {
    int status = 200;
    std::string body;
  };
  using Handler = std::function<Reply(const std::string& target)>;

  explicit LoopbackHttp(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    // The port stays zero from the initializer, so the kernel picks a free one; getsockname below
    // reads it back.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      // A constructor that throws gets no destructor call, so the socket has to be closed here.
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("loopback server cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    // Started in the body because mutex_ and targets_ are declared after thread_ and must exist
    // before Run uses them.
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackHttp() {
    stop_ = true;
    // Joining before the close keeps the worker from polling a closed descriptor.
    thread_.join();
    ::close(fd_);
  }
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> Targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms timeout bounds how long an idle worker overlooks stop_.
      if (::poll(&p, 1, 20) <= 0) continue;
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      Serve(client);
      ::close(client);
    }
  }
  void Serve(int client) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && !stop_) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<size_t>(n));
    }
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters from 4,
    // "/a".
    const size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    std::string target = request.substr(sp1 + 1, sp2 - sp1 - 1);
    {
      // The lock ends before the handler runs, so a handler may call Targets() and finds its own
      // request there.
      std::lock_guard lock(mutex_);
      targets_.push_back(target);
    }
    Reply reply = handler_(target);
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + (reply.status == 200 ? " OK" : " Error") +
                      "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    size_t sent = 0;
    while (sent < out.size()) {
      // send may take part of the data, hence the loop; MSG_NOSIGNAL turns a closed peer into an
      // error instead of a process-ending SIGPIPE.
      ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
};

}  // namespace com::zarn::sdk::test_support
