#include "engine/ping.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/log.h"

namespace engine {
namespace {

std::mutex& FactoryMutex() {
  static std::mutex m;
  return m;
}
Ping::Factory& CurrentFactory() {
  static Ping::Factory f;
  return f;
}

// One warning per process for each reason a ping cannot be sent.
void WarnOnce(std::atomic<bool>& said, const std::string& text) {
  if (!said.exchange(true)) Log::Warning(text);
}
std::atomic<bool> g_refused_said{false}, g_address_said{false}, g_send_said{false};

// Dotted IPv4 only: four decimal parts of 0 to 255 (no names, no other forms).
bool ParseDotted(const std::string& s, in_addr& out) {
  int parts = 0;
  size_t i = 0;
  while (i <= s.size() && parts < 4) {
    size_t start = i;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) v = v * 10 + (s[i++] - '0');
    if (i == start || v > 255) return false;
    ++parts;
    if (parts < 4) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
  }
  return parts == 4 && i == s.size() && inet_pton(AF_INET, s.c_str(), &out) == 1;
}

class Finished : public Ping::Probe {
 public:
  bool Poll() override { return true; }
  int TimeMs() const override { return -1; }
};

uint16_t Checksum(const uint8_t* data, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (n % 2) sum += static_cast<uint32_t>(data[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

class SocketPing : public Ping::Probe {
 public:
  SocketPing(int fd, uint16_t seq) : fd_(fd), seq_(seq), start_(std::chrono::steady_clock::now()) {}
  ~SocketPing() override { ::close(fd_); }

  bool Poll() override {
    if (time_ >= 0) return true;
    uint8_t buf[1500];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0) return false;  // nothing yet (or a transient error): keep waiting
      // A ping socket delivers the ICMP message without the IP header.
      if (n >= 8 && buf[0] == 0 /* echo reply */ && (buf[6] << 8 | buf[7]) == seq_) {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        time_ = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        return true;
      }
    }
  }
  int TimeMs() const override { return time_; }

 private:
  int fd_;
  uint16_t seq_;
  std::chrono::steady_clock::time_point start_;
  int time_ = -1;
};

}  // namespace

std::unique_ptr<Ping::Probe> Ping::SocketProbe(const std::string& address) {
  in_addr addr{};
  if (!ParseDotted(address, addr)) {
    WarnOnce(g_address_said, "Ping: the address is not dotted IPv4; pings of it report -1");
    return std::make_unique<Finished>();
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM)
      WarnOnce(g_refused_said, "Ping: ICMP ping sockets are not permitted here (net.ipv4.ping_group_range); pings report -1");
    else
      WarnOnce(g_refused_said, std::string("Ping: no ICMP ping socket (") + std::strerror(err) + "); pings report -1");
    return std::make_unique<Finished>();
  }
  static std::atomic<uint16_t> next_seq{1};
  const uint16_t seq = next_seq.fetch_add(1);
  uint8_t packet[16] = {8 /* echo request */, 0, 0, 0, 0, 0, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq)};
  std::memcpy(packet + 8, "ovixping", 8);
  const uint16_t sum = Checksum(packet, sizeof packet);
  packet[2] = static_cast<uint8_t>(sum >> 8);
  packet[3] = static_cast<uint8_t>(sum);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = addr;
  if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
    WarnOnce(g_send_said, std::string("Ping: the echo request could not be sent (") + std::strerror(errno) + "); pings report -1");
    ::close(fd);
    return std::make_unique<Finished>();
  }
  return std::make_unique<SocketPing>(fd, seq);
}

Ping::Factory Ping::SetFactory(Factory factory) {
  std::lock_guard lock(FactoryMutex());
  return std::exchange(CurrentFactory(), std::move(factory));
}

Ping::Ping(std::string address) : ip_(std::move(address)) {
  Factory factory;
  {
    std::lock_guard lock(FactoryMutex());
    factory = CurrentFactory();
  }
  probe_ = factory ? factory(ip_) : SocketProbe(ip_);
  if (!probe_) probe_ = std::make_unique<Finished>();
}

Ping::~Ping() = default;

bool Ping::isDone() {
  if (!done_) done_ = probe_->Poll();
  return done_;
}

int Ping::time() const { return done_ ? probe_->TimeMs() : -1; }

}  // namespace engine
