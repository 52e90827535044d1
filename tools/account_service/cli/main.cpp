// account_service: the local account service as a program.
//
//   account_service [--port N] [--port-file PATH] [--cert FILE --key FILE | --self-signed DIR]
//                   [--app-id ID] [--verbose-device ID] [--time-offset SECONDS] [--threads N]
//                   [--log-requests]
//
// Serves on 127.0.0.1 until SIGINT or SIGTERM; prints "listening on 127.0.0.1:<port>".
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tools/account_service/account_service.h"
#include "tools/account_service/tls_cert.h"

namespace {

constexpr const char* kUsage =
    "usage: account_service [--port N] [--port-file PATH] [--cert FILE --key FILE | --self-signed DIR]\n"
    "                       [--app-id ID] [--verbose-device ID] [--time-offset SECONDS] [--threads N]\n"
    "                       [--log-requests]\n"
    "  --port N            port on 127.0.0.1 (0: an ephemeral one; default 0)\n"
    "  --port-file PATH    write the bound port to PATH\n"
    "  --cert/--key FILE   serve HTTPS with this PEM certificate and key\n"
    "  --self-signed DIR   serve HTTPS with a new self-signed certificate written to DIR/cert.pem\n"
    "  --app-id ID         refuse init requests for any other appid\n"
    "  --verbose-device ID device id whose detail log the init answer switches on\n"
    "  --time-offset S     seconds added to the host clock for the server time\n"
    "  --threads N         worker threads (default 32)\n"
    "  --log-requests      print one line per request (verb, path, status)\n";

// Accepts text only if stol consumes all of it and the value fits 32 bits. For "80x" stol stops
// after 2 of 3 characters, so it is refused. Empty, non-numeric and overflowing text makes stol
// throw; the catch swallows that, and all failures end in the same message naming the flag.
int ToInt(const std::string& flag, const std::string& text) {
  try {
    size_t used = 0;
    long v = std::stol(text, &used);
    if (used == text.size() && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int>(v);
  } catch (const std::exception&) {
  }
  throw std::invalid_argument(flag + " needs a number, got \"" + text + "\"");
}

// Writes to a neighbouring file, "port.tmp" for "port", and renames it into place, so a process
// waiting for the path does not find it half written. The inner block closes the stream, and so
// flushes it, before the rename.
void WritePortFile(const std::filesystem::path& path, int port) {
  auto tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << port << "\n";
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, path);
}

}  // namespace

// Exit codes: 0 after a signal or --help, 2 for a bad command line, 1 when the certificate, the
// service or the port file fails.
int main(int argc, char** argv) {
  account_service::Options options;
  std::string port_file, self_signed;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string flag = argv[i];
      if (flag == "--help" || flag == "-h") {
        std::cout << kUsage;
        return 0;
      }
      // Handled before the check for a value, because this flag takes none and may come last.
      if (flag == "--log-requests") {
        options.logRequests = true;
        continue;
      }
      if (i + 1 >= argc) throw std::invalid_argument(flag + " needs a value");
      // The next argument is taken whatever it looks like, so "--time-offset -60" works. When an
      // option is repeated, the last value wins.
      std::string value = argv[++i];
      if (flag == "--port") {
        options.port = ToInt(flag, value);
        if (options.port < 0 || options.port > 65535) throw std::invalid_argument("--port must be 0 to 65535");
      } else if (flag == "--port-file") {
        port_file = value;
      } else if (flag == "--cert") {
        options.certFile = value;
      } else if (flag == "--key") {
        options.keyFile = value;
      } else if (flag == "--self-signed") {
        self_signed = value;
      } else if (flag == "--app-id") {
        options.appId = value;
      } else if (flag == "--verbose-device") {
        options.verboseDeviceId = value;
      } else if (flag == "--time-offset") {
        options.serverTimeOffset = ToInt(flag, value);
      } else if (flag == "--threads") {
        options.threads = ToInt(flag, value);
        if (options.threads < 1) throw std::invalid_argument("--threads must be at least 1");
      } else {
        throw std::invalid_argument("unknown option " + flag);
      }
    }
    // Checked after the loop so that the order of the options does not matter.
    if (!self_signed.empty() && (!options.certFile.empty() || !options.keyFile.empty()))
      throw std::invalid_argument("--self-signed cannot be combined with --cert/--key");
  } catch (const std::exception& e) {
    std::cerr << "account_service: " << e.what() << "\n" << kUsage;
    return 2;
  }

  // Signals are taken by sigwait below; worker threads inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // This must happen before Start creates threads: a thread with these signals unblocked would let
  // the default action end the process. A signal that arrives during start-up stays pending, and
  // sigwait then returns at once.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    if (!self_signed.empty()) {
      // Filling in both paths here makes the rest of the start the same as with --cert and --key.
      auto files = account_service::MakeSelfSignedCertificate(self_signed);
      options.certFile = files.certFile;
      options.keyFile = files.keyFile;
      std::cout << "certificate " << files.certFile << std::endl;
    }
    account_service::AccountService service(options);
    // Returns the port really bound, which matters when the option was 0.
    int port = service.Start();
    if (!port_file.empty()) WritePortFile(port_file, port);
    // The port file is written first, so whoever sees this line can read it. endl flushes; into a
    // pipe the line would otherwise sit in the buffer while sigwait blocks.
    std::cout << "listening on 127.0.0.1:" << port << std::endl;
    int sig = 0;
    sigwait(&signals, &sig);
    service.Stop();
  } catch (const std::exception& e) {
    std::cerr << "account_service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
