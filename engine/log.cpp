/*
 * Routes log lines to one process-wide sink. The level helpers all go through Log::Write, which
 * copies the shared pointer to the current sink under a mutex and writes after releasing it.
 * CaptureSink guards its entries with a mutex of its own, and ScopedLogCapture swaps one in and
 * later puts the earlier sink back.
 */
#include "engine/log.h"

#include <cstdio>

namespace engine {
namespace {

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<LogSink>& CurrentSink() {
  // Built on first use, so logging from another file's static initialiser works. Callers hold
  // SinkMutex while they use the reference.
  static std::shared_ptr<LogSink> sink = std::make_shared<StderrSink>();
  return sink;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    case LogLevel::Exception: return "exception";
  }
  return "?";
}

void StderrSink::Write(LogLevel level, std::string_view text) {
  std::string line;
  // The longest prefix, "[exception] ", plus the newline takes 13 characters, so 16 extra avoids a
  // regrowth.
  line.reserve(text.size() + 16);
  line += '[';
  line += LogLevelName(level);
  line += "] ";
  line += text;
  line += '\n';
  // One call for the whole line, since separate writes could interleave with lines from other
  // threads.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void CaptureSink::Write(LogLevel level, std::string_view text) {
  std::lock_guard lock(mutex_);
  entries_.push_back({level, std::string(text)});
}

std::vector<LogEntry> CaptureSink::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void CaptureSink::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

bool CaptureSink::Contains(std::string_view text) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (e.text.find(text) != std::string::npos) return true;
  return false;
}

bool CaptureSink::Contains(LogLevel level, std::string_view text) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (e.level == level && e.text.find(text) != std::string::npos) return true;
  return false;
}

std::string CaptureSink::All() const {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const auto& e : entries_) {
    all += e.text;
    all += '\n';
  }
  return all;
}

size_t CaptureSink::Count(LogLevel level) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& e : entries_) n += e.level == level ? 1 : 0;
  return n;
}

void Log::Write(LogLevel level, std::string_view text) {
  std::shared_ptr<LogSink> sink;
  {
    std::lock_guard lock(SinkMutex());
    sink = CurrentSink();
  }
  // Outside the lock, so a sink can call Log without deadlocking on SinkMutex; the local copy
  // keeps it alive if SetSink replaces it meanwhile.
  sink->Write(level, text);
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }
void Log::Exception(std::string_view text) { Write(LogLevel::Exception, text); }
void Log::Exception(const std::exception& e) { Write(LogLevel::Exception, e.what()); }

std::shared_ptr<LogSink> Log::SetSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(SinkMutex());
  // Holding the old sink here keeps its destructor from running under the lock.
  auto previous = CurrentSink();
  CurrentSink() = sink ? std::move(sink) : std::make_shared<StderrSink>();
  return previous;
}

std::shared_ptr<LogSink> Log::Sink() {
  std::lock_guard lock(SinkMutex());
  return CurrentSink();
}

ScopedLogCapture::ScopedLogCapture()
    : sink_(std::make_shared<CaptureSink>()), previous_(Log::SetSink(sink_)) {}

// Nested captures must end in reverse order, or an outer scope's sink is put back too late.
ScopedLogCapture::~ScopedLogCapture() { Log::SetSink(previous_); }

}  // namespace engine
