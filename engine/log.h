#pragma once
// The engine log: four levels, one sink at a time (standard error by default), and a capturing
// sink for tests.
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error, Exception };

const char* LogLevelName(LogLevel level);

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(LogLevel level, std::string_view text) = 0;
};

class StderrSink : public LogSink {
 public:
  void Write(LogLevel level, std::string_view text) override;
};

struct LogEntry {
  LogLevel level;
  std::string text;
};

// Keeps every line; thread-safe.
class CaptureSink : public LogSink {
 public:
  void Write(LogLevel level, std::string_view text) override;
  std::vector<LogEntry> Entries() const;
  void Clear();
  // True when some line at this level (any level when omitted) contains the text.
  bool Contains(std::string_view text) const;
  bool Contains(LogLevel level, std::string_view text) const;
  // Every line joined with newlines, for "no secret in the log" checks.
  std::string All() const;
  size_t Count(LogLevel level) const;

 private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

class Log {
 public:
  static void Info(std::string_view text);
  static void Warning(std::string_view text);
  static void Error(std::string_view text);
  // Writes the exception's type-erased message at the Exception level.
  static void Exception(const std::exception& e);
  static void Exception(std::string_view text);
  static void Write(LogLevel level, std::string_view text);

  // Replaces the sink; returns the previous one. A null sink restores standard error.
  static std::shared_ptr<LogSink> SetSink(std::shared_ptr<LogSink> sink);
  static std::shared_ptr<LogSink> Sink();
};

// Installs a CaptureSink for the scope of a test and restores the previous sink afterwards.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
  CaptureSink& operator*() { return *sink_; }
  CaptureSink* operator->() { return sink_.get(); }

 private:
  std::shared_ptr<CaptureSink> sink_;
  std::shared_ptr<LogSink> previous_;
};

}  // namespace engine
