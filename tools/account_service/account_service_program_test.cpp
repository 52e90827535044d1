// The account_service program, started as a process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "tools/testing/service_test_support.h"

// POSIX leaves this declaration to the program. The constructor passes it to posix_spawn so that
// the child runs with the test's own environment.
extern char** environ;

namespace account_service {
namespace {

using engine::WebRequest;
using Result = WebRequest::Result;

// One started program with its standard output and error read through pipes.
class Program {
 public:
  // The program path goes in front as argv[0]; posix_spawn does not search PATH, so the path must
  // be usable as it stands. The arguments are taken by value because argv holds pointers into
  // these strings, which have to live until posix_spawn returns.
  explicit Program(std::vector<std::string> args) {
    args.insert(args.begin(), OVIX_ACCOUNT_SERVICE_PROGRAM);
    int out[2], err[2];
    // Close-on-exec keeps the original pipe descriptors out of the child, while the copies made at
    // 1 and 2 lack that flag and stay open. Once the parent has closed its write ends too, the
    // child's exit shows up as end of file.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (rc != 0) throw std::runtime_error("cannot start the program");
  }

  ~Program() {
    // Wait sets pid_ to -1 once it has reaped the child, so an ended process is not signalled or
    // waited for a second time.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // Reads standard output until it holds a full line matching the pattern (10 s at most).
  std::smatch WaitForLine(const std::regex& pattern) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::smatch m;
    while (std::chrono::steady_clock::now() < until) {
      size_t start = 0, nl;
      // The scan starts at the first byte in every round because out_text_ is never trimmed, so a
      // later call can match an earlier line again. A last line without its newline stays
      // unmatched until the rest arrives.
      while ((nl = out_text_.find('\n', start)) != std::string::npos) {
        // The match holds iterators into the searched string, so the line is kept in a member: a
        // local would be gone when the caller reads m[1]. The result is valid until the next call.
        line_ = out_text_.substr(start, nl - start);
        start = nl + 1;
        if (std::regex_match(line_, m, pattern)) return m;
      }
      if (ReadSome(out_, out_text_) < 0) break;
    }
    return m;
  }

  // Sends the signal and waits (10 s at most) for the exit status; -1 when it did not exit.
  int Signal(int sig) {
    ::kill(pid_, sig);
    return Wait();
  }
  int Wait() {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // Death by a signal is kept apart from a normal exit: SIGTERM, number 15, gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  std::string Stderr() {
    std::string text;
    // Ends at end of file or after 100 ms of silence, so a program that is still running does not
    // block the caller.
    while (ReadSome(err_, text) > 0) {
    }
    return text;
  }

 private:
  // 1: read some, 0: nothing within 100 ms, -1: closed.
  static int ReadSome(int fd, std::string& into) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) return 0;
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf);
    // At end of file poll still reports the descriptor, and read then returns 0.
    if (n <= 0) return -1;
    into.append(buf, static_cast<size_t>(n));
    return 1;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string out_text_, line_;
};

// regex_match needs the whole line to fit, so the certificate line printed before it with
// --self-signed is passed over. Group 1 is the port.
const std::regex kListening(R"(listening on 127\.0\.0\.1:(\d+))");

class ProgramTest : public test_support::ServiceTest {};

TEST_F(ProgramTest, ServesOnAnEphemeralPortAndStopsOnSigterm) {
  const auto port_file = temp_->path() / "port";
  Program program({"--port", "0", "--port-file", port_file.string(), "--app-id", "demo"});
  auto m = program.WaitForLine(kListening);
  ASSERT_FALSE(m.empty()) << program.Stderr();
  const std::string port = m[1];
  // The program writes the port file before it prints the listening line, so the file is complete
  // by now.
  std::ifstream in(port_file);
  std::string written;
  in >> written;
  EXPECT_EQ(written, port);

  auto req = Get("http://127.0.0.1:" + port + "/ums/api/initpros?appid=demo&gui=1&language=en");
  ASSERT_EQ(req->result(), Result::Success) << req->error();
  EXPECT_EQ(nlohmann::json::parse(req->text())["success"], true);
  auto foreign = Get("http://127.0.0.1:" + port + "/ums/api/initpros?appid=other");
  EXPECT_EQ(nlohmann::json::parse(foreign->text())["error"], 403);

  EXPECT_EQ(program.Signal(SIGTERM), 0);
}

TEST_F(ProgramTest, ServesHttpsWithASelfSignedCertificate) {
  const auto dir = temp_->path() / "tls";
  Program program({"--self-signed", dir.string()});
  auto m = program.WaitForLine(kListening);
  ASSERT_FALSE(m.empty()) << program.Stderr();
  WebRequest::SetCertificateAuthorityFile((dir / "cert.pem").string());
  auto req = Get("https://127.0.0.1:" + std::string(m[1]) + "/ums/api/initpros?appid=demo");
  EXPECT_EQ(req->result(), Result::Success) << req->error();
  EXPECT_EQ(program.Signal(SIGINT), 0);
}

TEST_F(ProgramTest, BadArgumentsExitWithUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The lone --cert passes the option loop and is refused only by the service itself, which exits
  // with 1 instead of 2; the loop below therefore asks just for a nonzero code.
  const std::vector<Case> cases = {
      {{"--port", "abc"}, "--port needs a number"},
      {{"--port", "70000"}, "--port must be 0 to 65535"},
      {{"--cert", "c.pem"}, "both a certificate and a key"},
      {{"--bogus", "1"}, "unknown option --bogus"},
      {{"--port"}, "--port needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Program program(c.args);
    int code = program.Wait();
    std::string err = program.Stderr();
    EXPECT_NE(code, 0);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace account_service
