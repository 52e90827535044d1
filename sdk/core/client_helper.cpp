/*
 * Asks the Java plug-in for device facts and judges user input. Plug-in calls that return text go
 * through one wrapper that turns a failure into an empty optional, and each getter then picks its
 * own fallback. The device id and the compiled patterns sit in function-local statics, so they
 * last for the process. The phone check builds on the others: it looks for a region pattern first
 * and falls back to the plain number rule.
 */
#include "sdk/core/client_helper.h"

#include <fmt/format.h>

#include <climits>
#include <cmath>
#include <exception>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "engine/engine.h"
#include "engine/log.h"
#include "base/utf16.h"
#include "sdk/core/define.h"
#include "sdk/core/encrypter.h"
#include "base/number_text.h"
#include "base/pattern.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/sdk_context.h"
#include "sdk/core/time_helper.h"
#include "sdk/core/zarn_config.h"

namespace com::zarn::sdk {
namespace {

using engine::android::AndroidJavaClass;
using engine::android::AndroidJavaObject;

// An empty string means no id has been computed yet; callers write through the reference to fill
// the cache.
std::string& DeviceId() {
  static std::string id;
  return id;
}

// A static String call on the plug-in's ClientHelper; null when the call fails or answers null.
template <class... A>
std::optional<std::string> CallPlugin(const char* method, A&&... args) {
  // The class lookup stands inside the try as well, so an absent plug-in class ends in the same
  // empty result as a method that throws.
  try {
    AndroidJavaClass helper(Define::CLIENT_HELPER_CLASS_NAME);
    return helper.CallStatic<std::optional<std::string>>(method, std::forward<A>(args)...);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

const base::Pattern& EmailPattern() {
  // Compiled on the first call and kept. The result is dereferenced without a null check, so
  // EMAIL_PATTERN must stay a pattern that compiles.
  static const std::shared_ptr<const base::Pattern> p = base::Pattern::Compile(ClientHelper::EMAIL_PATTERN);
  return *p;
}

// Region patterns compiled once per region list; a pattern that does not compile is null.
class RegionPatterns {
 public:
  std::shared_ptr<const base::Pattern> Get(const RegionList& list, const RegionInfo& region) {
    // The address alone cannot identify a list, because a new list may reuse the address of a
    // freed one; the expired weak pointer catches that case.
    if (list.get() != list_raw_ || list_.expired()) {
      compiled_.clear();
      list_ = list;
      list_raw_ = list.get();
    }
    auto it = compiled_.find(region.regex);
    if (it != compiled_.end()) return it->second;
    std::string error;
    auto p = base::Pattern::Compile(region.regex, &error);
    if (!p)
      engine::Log::Warning(fmt::format("{0}.check phone: bad regex, iddid = {1}: {2}", ClientHelper::TAG, region.idd, error));
    // A null result is stored too, so a bad regex is compiled and warned about once per list, not
    // on each check.
    compiled_.emplace(region.regex, p);
    return p;
  }

 private:
  // Weak, so that the cache does not keep a replaced region list alive.
  std::weak_ptr<std::vector<std::shared_ptr<RegionInfo>>> list_;
  const void* list_raw_ = nullptr;
  // Keyed by the regex text, so regions with the same text share one entry.
  std::unordered_map<std::string, std::shared_ptr<const base::Pattern>> compiled_;
};

RegionPatterns& Regions() {
  static RegionPatterns r;
  return r;
}

// The length counts UTF-16 units, and the three flags look at ASCII ranges alone. Other characters
// count towards the length but satisfy none of the flags.
bool HasPasswordLine(std::u16string_view line) {
  if (line.size() < 8 || line.size() > 16) return false;
  bool digit = false, lower = false, upper = false;
  for (char16_t c : line) {
    digit |= c >= u'0' && c <= u'9';
    lower |= c >= u'a' && c <= u'z';
    upper |= c >= u'A' && c <= u'Z';
  }
  return digit && lower && upper;
}

}  // namespace

void ClientHelper::ResetDeviceId() { DeviceId().clear(); }

std::string ClientHelper::GetDeviceId() {
  std::string& device_id = DeviceId();
  if (!device_id.empty()) return device_id;
  const std::string& system_id = engine::SystemInfo::deviceUniqueIdentifier();
  auto cfg = SdkContext::Config();
  // Here the system identifier is used as it is, and the plug-in is not asked.
  if (!cfg || cfg->UseSystemIdentifier) {
    device_id = system_id;
    return device_id;
  }
  // The time makes each candidate different, so the id stays the same across restarts because of
  // the text the plug-in keeps, not because of this value.
  std::string plain = system_id + std::to_string(SdkContext::Time()->LocalMilliseconds());
  std::string candidate;
  try {
    candidate = Encrypter::AesStr(plain);
  } catch (const EncrypterError& e) {
    engine::Log::Warning(std::string(TAG) + ".GetDeviceId: cannot encrypt the id (" + e.what() + "), it is not kept.");
    // Cached for this process but not handed to the plug-in, so the next start computes its id
    // anew.
    device_id = plain;
    return device_id;
  }
  auto stored = CallPlugin("GetUID", candidate);
  // With no usable answer the fresh candidate is decrypted instead, which leads back to the plain
  // text.
  const std::string& text = stored && !stored->empty() ? *stored : candidate;
  try {
    device_id = Encrypter::UnAesStr(text);
  } catch (const EncrypterError& e) {
    engine::Log::Warning(std::string(TAG) + ".GetDeviceId: the stored id does not decrypt (" + e.what() + "), a new id is used.");
    device_id = plain;
  }
  return device_id;
}

std::string ClientHelper::GetLanguage() {
  auto lang = CallPlugin("getLanguage");
  // An empty answer is passed on unchanged; "en" replaces a failed or null one.
  return lang ? *lang : "en";
}

std::string ClientHelper::GetRegionCode() {
  std::string code = CallPlugin("getRegionCode").value_or("");
  if (code.empty()) code = "Cn";
  code = base::text::Trim(code);
  std::u16string u = base::ToUtf16(code);
  // Keeps the last two UTF-16 units, so "zh_CN" becomes "CN", while a shorter "x" is left whole.
  if (u.size() > 2) code = base::FromUtf16(std::u16string_view(u).substr(u.size() - 2));
  return base::text::AsciiUpper(code);
}

bool ClientHelper::IsEmail(std::string_view s) {
  if (s.empty()) return false;
  std::string t = base::text::Trim(s);
  // The pattern is anchored at both ends, so this search has to cover the whole trimmed text.
  auto r = EmailPattern().Search(t);
  if (r == base::Pattern::Result::Limit) engine::Log::Warning(std::string(TAG) + ".IsEmail: match limit reached.");
  return r == base::Pattern::Result::Match;
}

bool ClientHelper::IsPassword(std::string_view s) {
  std::u16string t = base::ToUtf16(base::text::Trim(s));
  std::u16string_view rest(t);
  for (;;) {
    // On the last line nl is npos and substr takes all that is left, so that line is still checked
    // before the loop ends. For "short\nPassw0rd" the first line fails on length and the second
    // passes.
    size_t nl = rest.find(u'\n');
    if (HasPasswordLine(rest.substr(0, nl))) return true;
    if (nl == std::u16string_view::npos) return false;
    rest.remove_prefix(nl + 1);
  }
}

bool ClientHelper::IsMatchNum(std::string_view s) {
  auto v = base::text::ParseDouble(s);
  // The finite test is needed because infinity equals its own truncation. The value counts, not
  // the spelling: "1.5e1" is 15 and passes, "12.5" does not.
  return v && std::isfinite(*v) && *v == std::trunc(*v);
}

bool ClientHelper::IsPhoneNo(std::string_view p_phone) { return IsPhoneNo(p_phone, SdkContext::Runtime()->RegionInfos()); }

bool ClientHelper::IsPhoneNo(std::string_view p_phone, const RegionList& p_regions) {
  if (p_phone.empty()) {
    engine::Log::Info(std::string(TAG) + ".check phone: empty input.");
    return false;
  }
  size_t dash = p_phone.find('-');
  if (dash == std::string_view::npos) {
    engine::Log::Info(std::string(TAG) + ".check phone: too short.");
    return false;
  }
  std::string_view first = p_phone.substr(0, dash);
  std::string_view second = p_phone.substr(dash + 1);
  second = second.substr(0, second.find('-'));  // parts after the second are ignored
  // 20 bytes hold at least 5 code points, so only a shorter part needs counting.
  if (second.size() < 20 && base::Utf16Length(second) < 5) {
    engine::Log::Info(std::string(TAG) + ".check phone: too short.");
    return false;
  }
  auto code = base::text::ParseInt32(first);
  if (!code) return false;
  if (*code == 0) {
    engine::Log::Info(std::string(TAG) + ".check phone: invalid code.");
    return false;
  }
  if (p_regions) {
    // The first entry with the dialling code decides. A missing or broken pattern leaves the loop
    // for the number rule below, without trying later entries of the same code.
    for (const auto& region : *p_regions) {
      if (!region || region->idd != *code) continue;
      if (region->regex.empty()) break;
      auto pattern = Regions().Get(p_regions, *region);
      if (!pattern) break;
      std::string joined;
      joined.reserve(first.size() + second.size());
      // The pattern sees code and number without the dash: "86-13800138000" is searched as
      // "8613800138000". The code is joined as typed, so a leading "+" stays in the text.
      joined.append(first).append(second);
      auto r = pattern->Search(joined);
      if (r == base::Pattern::Result::Limit) engine::Log::Warning(fmt::format("{0}.check phone: match limit reached, iddid = {1}.", TAG, *code));
      return r == base::Pattern::Result::Match;
    }
  }
  engine::Log::Info(fmt::format("{0}.check phone: not regex, iddid = {1}.", TAG, *code));
  return IsMatchNum(second);
}

AndroidJavaObject ClientHelper::GetArrayFromCS(const std::vector<std::string>& p_values) {
  if (p_values.size() > static_cast<size_t>(INT32_MAX)) throw std::length_error("too many values for a Java array");
  AndroidJavaClass array("java.lang.reflect.Array");
  AndroidJavaClass string_class("java.lang.String");
  auto out = array.CallStatic<AndroidJavaObject>("newInstance", string_class, static_cast<int32_t>(p_values.size()));
  // Each text becomes a Java String object first, since the reflective set stores objects.
  for (size_t i = 0; i < p_values.size(); ++i) array.CallStatic("set", out, static_cast<int32_t>(i), AndroidJavaObject("java.lang.String", p_values[i]));
  return out;
}

void ClientHelper::SafeDeleteFile(const std::string& p_file_path) {
  namespace fs = std::filesystem;
  bool verbose = SdkContext::IsVerboseLog();
  if (p_file_path.empty()) {
    if (verbose) engine::Log::Info("ZarnSDK.SafeDeleteFile return: is empty.");
    return;
  }
  std::error_code ec;
  fs::path path(p_file_path);
  // Looks at the link itself rather than its target, so a dangling link still counts as existing
  // and can be removed.
  auto status = fs::symlink_status(path, ec);
  // Folders are turned away here because fs::remove would delete an empty one.
  if (ec || !fs::exists(status) || fs::is_directory(status)) {
    if (verbose) engine::Log::Info("ZarnSDK.SafeDeleteFile return: not exists, " + p_file_path);
    return;
  }
  try {
    // Changing permissions follows links, so links are skipped to leave the mode of their target
    // alone.
    if (!fs::is_symlink(status)) fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    fs::remove(path);
    if (verbose) engine::Log::Info("ZarnSDK.SafeDeleteFile finish:" + p_file_path);
  } catch (const std::exception& e) {
    if (verbose) engine::Log::Warning("ZarnSDK.SafeDeleteFile failed:" + p_file_path + ", " + e.what());
  }
}

}  // namespace com::zarn::sdk
