#pragma once
// A texture download: a GET whose body is decoded as PNG into an engine texture.
//
//   auto req = engine::WebRequestTexture::GetTexture("file://" + path);
//   co_await req->SendWebRequest();
//   if (req->result() == engine::WebRequest::Result::Success) Show(req->texture());
//   else engine::Log::Warning(req->error());
//
// http and https go through `WebRequest` (same transport, limits and end-of-frame delivery).
// "file://" + an absolute path (or "file://localhost" + path) is read from disk at the end of
// the frame in which the request was sent, so a file download is never seen done earlier than
// a network one; the path is taken as written (no percent-decoding). Plain `WebRequest`s keep
// refusing "file://". The texture is decoded on the main thread and kept by the engine until
// destroyed, as any texture made at run time. Main thread only.
#include <cstddef>
#include <memory>
#include <string>

#include "engine/assets/assets.h"
#include "engine/routine.h"
#include "engine/web/web_request.h"

namespace engine {

class WebRequestTexture;

// Awaiting it suspends the routine until the download is done; resumes with the request.
struct WebRequestTextureAwaiter {
  explicit WebRequestTextureAwaiter(std::shared_ptr<WebRequestTexture> r) : request(std::move(r)) {}
  std::shared_ptr<WebRequestTexture> request;
  bool await_ready() const;
  void await_suspend(Routine::Handle h);
  std::shared_ptr<WebRequestTexture> await_resume() const noexcept { return request; }
};

class WebRequestTexture : public std::enable_shared_from_this<WebRequestTexture> {
  struct Key {};

 public:
  using Result = WebRequest::Result;

  static std::shared_ptr<WebRequestTexture> GetTexture(std::string url);

  WebRequestTexture(Key, std::string url);
  ~WebRequestTexture();
  WebRequestTexture(const WebRequestTexture&) = delete;
  WebRequestTexture& operator=(const WebRequestTexture&) = delete;

  // Seconds for a network exchange (as `WebRequest::timeout`); files are read at once.
  int timeout = 0;
  // A longer body or file ends the download with a data-processing error.
  size_t maxResponseBytes = 64u << 20;

  // Starts the download (once; a second call throws std::logic_error).
  WebRequestTextureAwaiter SendWebRequest();
  // Ends the download now as a connection error ("Request aborted"); nothing once done.
  void Abort();

  bool isDone() const;
  Result result() const;
  // The HTTP status of a network answer; 0 for files and when none arrived.
  long responseCode() const;
  // Empty on success; otherwise what failed: the transport's error (the status line for an HTTP
  // error), "Cannot open file: <path>", "Cannot read file: <path>", "Response too large" or
  // "Not a PNG image" (also for an image over the engine's texture size limit).
  const std::string& error() const;
  const std::string& url() const { return url_; }
  // The decoded texture on success, else null.
  Ref<Texture2D> texture() const;

 private:
  friend class TextureFileReader;
  // Brings the network request's end into this object once it is done.
  void Settle() const;
  void Complete(Result result, std::string error, const std::string& body) const;
  void ReadFile();

  std::string url_;
  std::string path_;  // for "file://"; empty for network addresses
  bool is_file_ = false;
  bool sent_ = false;
  std::shared_ptr<WebRequest> request_;  // network addresses
  mutable bool done_ = false;
  mutable Result result_ = Result::InProgress;
  mutable long response_code_ = 0;
  mutable std::string error_;
  mutable Ref<Texture2D> texture_;
};

}  // namespace engine
