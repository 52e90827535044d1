#pragma once
// A one-shot ICMP echo to a dotted IPv4 address, started when made and polled without blocking.
//
// It uses an unprivileged ping socket (SOCK_DGRAM, IPPROTO_ICMP), never a raw socket, and never
// resolves names. Where ping sockets are refused (outside net.ipv4.ping_group_range) or the
// address is not dotted IPv4, the ping is done at once with time -1, after one warning per
// process. Tests script pings through `SetFactory`.
#include <functional>
#include <memory>
#include <string>

namespace engine {

class Ping {
 public:
  // What runs one ping: `Poll` checks for the answer without blocking.
  class Probe {
   public:
    virtual ~Probe() = default;
    // True once answered (or once it can never be); `TimeMs` is then the result.
    virtual bool Poll() = 0;
    // Round trip in milliseconds, -1 while (or when never) answered.
    virtual int TimeMs() const = 0;
  };
  using Factory = std::function<std::unique_ptr<Probe>(const std::string& address)>;

  explicit Ping(std::string address);
  ~Ping();
  Ping(const Ping&) = delete;
  Ping& operator=(const Ping&) = delete;

  const std::string& ip() const { return ip_; }
  bool isDone();
  // Milliseconds, -1 until answered.
  int time() const;

  // Replaces how pings are made (null restores the socket ping); returns the previous factory.
  static Factory SetFactory(Factory factory);
  // The socket ping itself.
  static std::unique_ptr<Probe> SocketProbe(const std::string& address);

 private:
  std::string ip_;
  std::unique_ptr<Probe> probe_;
  bool done_ = false;
};

}  // namespace engine
