/*
 * Runs a PNG download over one of two routes, network or local file, that meet in one completion
 * step. The constructor picks the route from the URL; sending either starts a `WebRequest` or
 * queues the object with a process-wide reader that runs at frame end. File results are pushed in
 * by that reader, while network results are pulled: the getters, `isDone` and `Abort` first copy
 * over a finished request. That is why const methods change state, and why the result fields are
 * mutable. Once done, the outcome stays fixed.
 */
#include "engine/web/web_request_texture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "engine/engine.h"
#include "engine/web/end_of_frame_hook.h"

namespace engine {
namespace {

constexpr std::string_view kFileScheme = "file://";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

// Reads the files of the downloads sent this frame, at its end. One hook per engine (it dies
// with the engine that holds it); downloads are held weakly, so a dropped one is skipped.
class TextureFileReader {
 public:
  static TextureFileReader& Instance() {
    static TextureFileReader reader;
    return reader;
  }

  void Add(const std::shared_ptr<WebRequestTexture>& r) {
    pending_.push_back(r);
    EnsureHook();
  }

  // After an engine reset the next poll of a pending download registers the hook again.
  void EnsureHook() {
    // The token is weak, so it expires when the hook's owner lets go; while it is alive, further
    // calls add nothing and a download is not delivered by two hooks.
    if (!hook_token_.expired()) return;
    hook_token_ = AddEndOfFrameHook([] { Instance().Deliver(); });
  }

 private:
  void Deliver() {
    // The queue is emptied before any file is read, so a send made during delivery waits for a
    // later run and cannot disturb this loop.
    auto batch = std::move(pending_);
    pending_.clear();
    for (auto& w : batch)
      if (auto r = w.lock(); r && !r->done_) r->ReadFile();
  }

  std::vector<std::weak_ptr<WebRequestTexture>> pending_;
  std::weak_ptr<void> hook_token_;
};

// A null request counts as ready, so the routine goes on at once and receives null.
bool WebRequestTextureAwaiter::await_ready() const { return !request || request->isDone(); }

void WebRequestTextureAwaiter::await_suspend(Routine::Handle h) {
  // The predicate holds the request weakly so that it adds no owner; a request that is gone ends
  // the wait instead of blocking the routine forever.
  std::weak_ptr<WebRequestTexture> weak = request;
  h.promise().wait = RoutineWait{RoutineWait::Kind::Predicate, 0, Engine::Get().frameCount(),
                                 [weak] {
                                   auto r = weak.lock();
                                   return !r || r->isDone();
                                 },
                                 nullptr, nullptr, {}};
}

WebRequestTexture::WebRequestTexture(Key, std::string url) : url_(std::move(url)) {
  if (StartsWithNoCase(url_, kFileScheme)) {
    is_file_ = true;
    std::string_view rest = std::string_view(url_).substr(kFileScheme.size());
    if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(std::string_view("localhost").size());
    path_.assign(rest);
  }
}

WebRequestTexture::~WebRequestTexture() = default;

std::shared_ptr<WebRequestTexture> WebRequestTexture::GetTexture(std::string url) {
  return std::make_shared<WebRequestTexture>(Key{}, std::move(url));
}

WebRequestTextureAwaiter WebRequestTexture::SendWebRequest() {
  if (sent_) throw std::logic_error("WebRequestTexture: already sent");
  sent_ = true;
  auto self = shared_from_this();
  // A download aborted before it was sent is already done: nothing starts, and the awaiter is
  // ready with the abort error.
  if (done_) return WebRequestTextureAwaiter{self};
  if (is_file_) {
    TextureFileReader::Instance().Add(self);
  } else {
    request_ = WebRequest::Get(url_);
    // The limits are copied here, so changing them after the send has no effect on a network
    // download; a file's size limit is looked up while it is read.
    request_->timeout = timeout;
    request_->maxResponseBytes = maxResponseBytes;
    request_->SendWebRequest();
  }
  return WebRequestTextureAwaiter{self};
}

void WebRequestTexture::Abort() {
  // Settling first lets a network answer that has already arrived win over the abort.
  Settle();
  if (done_) return;
  if (request_) {
    request_->Abort();
    Settle();
    return;
  }
  // Reached for files and for downloads not yet sent. A queued file stays in the reader's list,
  // where `done_` makes it skip the read.
  Complete(Result::ConnectionError, "Request aborted", {});
}

bool WebRequestTexture::isDone() const {
  Settle();
  if (!done_ && is_file_ && sent_) TextureFileReader::Instance().EnsureHook();
  return done_;
}

WebRequestTexture::Result WebRequestTexture::result() const {
  Settle();
  return result_;
}

long WebRequestTexture::responseCode() const {
  Settle();
  return response_code_;
}

const std::string& WebRequestTexture::error() const {
  Settle();
  return error_;
}

Ref<Texture2D> WebRequestTexture::texture() const {
  Settle();
  return texture_;
}

void WebRequestTexture::Settle() const {
  if (done_ || !request_ || !request_->isDone()) return;
  response_code_ = request_->responseCode();
  Complete(request_->result(), request_->error(), request_->text());
}

// A successful transfer can still end as a failure here: a 200 answer holding HTML becomes
// DataProcessingError, while `responseCode()` still gives 200. For other results the body is
// ignored.
void WebRequestTexture::Complete(Result result, std::string error, const std::string& body) const {
  done_ = true;
  if (result == Result::Success) {
    auto texture = Texture2D::DecodePng(std::vector<uint8_t>(body.begin(), body.end()));
    if (!texture) {
      result_ = Result::DataProcessingError;
      error_ = "Not a PNG image";
      return;
    }
    Engine::Get().Keep(texture);
    texture_ = Ref<Texture2D>(texture);
  }
  result_ = result;
  error_ = std::move(error);
}

void WebRequestTexture::ReadFile() {
  std::error_code ec;
  const auto status = std::filesystem::status(path_, ec);
  // Only a path that leads to nothing gets "Cannot open file"; a directory exists, passes this
  // test and ends below as "Cannot read file".
  if (path_.empty() || !std::filesystem::exists(status)) {
    Complete(Result::ConnectionError, "Cannot open file: " + path_, {});
    return;
  }
  // Opened without waiting (a pipe or a device would hold the frame) and checked to be a plain
  // file on the descriptor itself.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    Complete(Result::ConnectionError, "Cannot read file: " + path_, {});
    return;
  }
  std::string body;
  char chunk[1 << 14];
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal can interrupt the read before any data arrives; that is retried, not treated as a
    // failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    // Tested before appending, so `body` never grows past the limit. With the default of 67108864
    // bytes, a file of exactly that size passes and one byte more fails.
    if (body.size() + static_cast<size_t>(n) > maxResponseBytes) {
      ::close(fd);
      Complete(Result::DataProcessingError, "Response too large", {});
      return;
    }
    body.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  // A read error partway discards the bytes gathered so far, so a truncated image is not passed to
  // the decoder.
  if (failed) {
    Complete(Result::ConnectionError, "Cannot read file: " + path_, {});
    return;
  }
  Complete(Result::Success, {}, body);
}

}  // namespace engine
