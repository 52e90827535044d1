/*
 * Keeps a device id in a small JSON file and answers Java's static calls with it and with device
 * facts held in memory. GetUID reads the file on each call and writes it only while no usable id
 * is stored. One mutex covers both the file work and the facts, so calls on the same helper take
 * turns. Register ties the Java methods to one shared helper, so what C++ code sets on it is what
 * the next Java call returns.
 */
#include "platform/plugin/client_helper.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/engine.h"
#include "platform/android/java_registry.h"

namespace com::zarn::common {

using engine::android::AndroidJavaException;
using engine::android::JavaArgs;
using engine::android::JavaClassStub;
using engine::android::JavaValue;

namespace {

constexpr const char* kUidKey = "uid";

// Reports file trouble as a Java exception, so a caller across the bridge sees
// java.io.IOException.
[[noreturn]] void IoError(const std::string& what, const std::filesystem::path& path) {
  throw AndroidJavaException("java.io.IOException", what + " " + path.string());
}

// The stored object; empty when there is no store yet or its content is unreadable as JSON.
nlohmann::json ReadStore(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  // Tested before ec, because a missing file can set ec as well; in the other order a first start
  // would throw.
  if (status.type() == std::filesystem::file_type::not_found) return nlohmann::json::object();
  if (ec) IoError("cannot reach", path);
  if (status.type() != std::filesystem::file_type::regular) IoError("not a file:", path);
  std::string text;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) IoError("cannot read", path);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) IoError("cannot read", path);
  } catch (const std::ios_base::failure&) {
    // A failed read can surface as an exception from the stream buffer instead of a stream flag.
    // The exceptions thrown by IoError above are of another type and pass this handler.
    IoError("cannot read", path);
  }
  // The last argument turns parse exceptions off; bad JSON comes back as a discarded value.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  // Valid JSON such as 42 or [1] counts as empty too, since GetUID needs an object to look up and
  // set its key.
  if (doc.is_discarded() || !doc.is_object()) return nlohmann::json::object();
  return doc;
}

// Replaces the store in one step, so a crash leaves the old or the new content.
void WriteStore(const std::filesystem::path& path, const nlohmann::json& doc) {
  std::error_code ec;
  // A failure here is not reported at once; opening the temporary file below then fails and
  // throws.
  std::filesystem::create_directories(path.parent_path(), ec);
  auto tmp = path;
  // Appends to the file name, giving "zarn_common.json.tmp" in the same folder as the store it
  // will replace.
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) IoError("cannot write", tmp);
    out << doc.dump();
    // Pushes the buffered bytes out, so that a write error shows in the check below, before the
    // old store is replaced.
    out.flush();
    if (!out) IoError("cannot write", tmp);
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    // The removal reuses ec, so the exception must not depend on ec after this point.
    std::filesystem::remove(tmp, ec);
    IoError("cannot replace", path);
  }
}

}  // namespace

std::filesystem::path ClientHelper::StorePath() { return engine::Engine::Get().settings().persistentDataPath / kStoreFileName; }

std::string ClientHelper::GetUID(const std::optional<std::string>& candidate) {
  // Held across the read and the write, so two first calls with "a" and "b" both return whichever
  // was kept first.
  std::lock_guard lock(mutex_);
  auto path = StorePath();
  auto doc = ReadStore(path);
  // An id that is empty or not a string, as in {"uid": 7}, counts as missing and is overwritten by
  // the next usable candidate.
  if (auto it = doc.find(kUidKey); it != doc.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  if (!candidate || candidate->empty()) return "";
  doc[kUidKey] = *candidate;
  // Other keys in the store are written back with the id. If this throws, the caller gets no id
  // that was not kept.
  WriteStore(path, doc);
  return *candidate;
}

std::string ClientHelper::getLanguage() const {
  // The returned copy is made before the lock is released; the other getters work the same way.
  std::lock_guard lock(mutex_);
  return language_;
}

std::string ClientHelper::getRegionCode() const {
  std::lock_guard lock(mutex_);
  return region_;
}

std::string ClientHelper::GetDeepLink() const {
  std::lock_guard lock(mutex_);
  return deep_link_;
}

void ClientHelper::SetLanguage(std::string language) {
  std::lock_guard lock(mutex_);
  language_ = std::move(language);
}

void ClientHelper::SetRegionCode(std::string region) {
  std::lock_guard lock(mutex_);
  region_ = std::move(region);
}

void ClientHelper::SetDeepLink(std::string link) {
  std::lock_guard lock(mutex_);
  deep_link_ = std::move(link);
}

// Each lambda holds its own shared pointer, so the helper lives at least as long as the registered
// class.
void ClientHelper::Register(engine::android::JavaRegistry& registry, std::shared_ptr<ClientHelper> self) {
  registry.Register(JavaClassStub(kClassName)
                        .Static("GetUID", "(Ljava/lang/String;)Ljava/lang/String;", [self](const JavaArgs& a) { return JavaValue(self->GetUID(a.OptString(0))); })
                        .Static("getLanguage", "()Ljava/lang/String;", [self](const JavaArgs&) { return JavaValue(self->getLanguage()); })
                        .Static("getRegionCode", "()Ljava/lang/String;", [self](const JavaArgs&) { return JavaValue(self->getRegionCode()); })
                        .Static("GetDeepLink", "()Ljava/lang/String;", [self](const JavaArgs&) { return JavaValue(self->GetDeepLink()); }));
}

}  // namespace com::zarn::common
