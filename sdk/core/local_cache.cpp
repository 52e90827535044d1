/*
 * Keeps string variables and one login in memory and mirrors them, as AES-encrypted JSON, into two
 * preference entries. The variables are read once, at construction, and written back only by Save,
 * so changes made in between are lost if Save is not called. The login is read on demand and
 * written as soon as a valid one is set. Cipher and JSON failures are logged here and do not reach
 * the caller.
 */
#include "sdk/core/local_cache.h"

#include <fmt/format.h>

#include "base/bool_text.h"
#include "engine/log.h"
#include "engine/prefs/player_prefs.h"
#include "sdk/core/encrypter.h"
#include "sdk/core/sdk_context.h"
#include "sdk/core/serialization.h"

namespace com::zarn::sdk {
namespace {

// Asked anew for each line, so a configuration installed later takes effect on an existing cache.
bool Verbose() { return SdkContext::IsVerboseLog(); }

}  // namespace

LocalCache::LocalCache() {
  std::string stored = engine::PlayerPrefs::GetString(PREF_LOCAL_KEY, "");
  if (stored.empty()) return;
  std::string json;
  try {
    json = Encrypter::UnAesStr(stored);
  } catch (const EncrypterError& e) {
    // Text that cannot be decrypted leaves the cache empty; the stored entry stays until the next
    // successful Save replaces it.
    engine::Log::Info(std::string(TAG) + ".Read local secret error:" + e.what());
    return;
  }
  if (Verbose()) engine::Log::Info(std::string(TAG) + ".Read local cache:" + json);
  std::string error;
  auto vars = RecordJson::TryParse<Serialization<std::string, std::string>>(json, error);
  if (!vars) {
    engine::Log::Warning(std::string(TAG) + ".Read local json error:" + error);
    return;
  }
  // Goes through Add, so in verbose mode each restored variable gets its own log line.
  if (auto map = vars->ToDictionary()) Add(*map);
}

std::string LocalCache::Get(const std::string& p_key, const std::string& p_default) const {
  const std::string* v = dic_.Find(p_key);
  return v ? *v : p_default;
}

void LocalCache::Add(const std::string& p_key, const std::string& p_value) {
  if (Verbose()) engine::Log::Info(std::string(TAG) + ".Add:" + p_key + ", " + p_value);
  dic_.Set(p_key, p_value);
}

void LocalCache::Add(const StringMap& p_dic) {
  for (const auto& [k, v] : p_dic) Add(k, v);
}

void LocalCache::Remove(const std::string& p_key) {
  if (Verbose()) engine::Log::Info(std::string(TAG) + ".Remove:" + p_key);
  dic_.Remove(p_key);
}

void LocalCache::ClearVars() {
  if (Verbose()) engine::Log::Info(std::string(TAG) + ".ClearVars.");
  // Must be read before the clear. An empty value counts as absent and is dropped with the rest.
  std::string email = Get(IOS_EMAIL, "");
  dic_.Clear();
  if (!email.empty()) dic_.Set(IOS_EMAIL, email);
}

void LocalCache::Save() {
  // Wraps a copy, so the serializer does not share dic_.
  Serialization<std::string, std::string> wrap(std::make_shared<StringMap>(dic_));
  std::string json = RecordJson::Write(wrap);
  if (Verbose()) engine::Log::Info(std::string(TAG) + ".Save:" + json);
  try {
    engine::PlayerPrefs::SetString(PREF_LOCAL_KEY, Encrypter::AesStr(json));
  } catch (const EncrypterError& e) {
    engine::Log::Error(std::string(TAG) + ".Save error:" + e.what());
    // Nothing was written, so the previously stored variables remain and there is nothing to
    // flush.
    return;
  }
  engine::PlayerPrefs::Save();
}

std::shared_ptr<LoginInfo> LocalCache::GetLoginInfo() {
  // A failed read leaves this null, so the next call tries the entry again; once a login has
  // parsed, storage is no longer consulted.
  if (!login_info_) {
    std::string stored = engine::PlayerPrefs::GetString(PREF_LOGIN_KEY, "");
    if (!stored.empty()) {
      try {
        std::string json = Encrypter::UnAesStr(stored);
        std::string error;
        login_info_ = RecordJson::TryParse<LoginInfo>(json, error);
        if (!login_info_) engine::Log::Warning(std::string(TAG) + ".Read logininfo json error:" + error);
      } catch (const EncrypterError& e) {
        engine::Log::Info(std::string(TAG) + ".Read login error:" + e.what());
      }
    }
  }
  // Logs only the validity, to keep the token and the ids out of the log.
  if (Verbose()) engine::Log::Info(fmt::format("{0}.GetLoginInfo: IsValid = {1}", TAG, base::BoolText(login_info_ && login_info_->IsValid())));
  return login_info_;
}

void LocalCache::SetLoginInfo(const std::shared_ptr<LoginInfo>& p_info, bool p_time_update) {
  // A null or invalid login is ignored, and the one already held and stored stays.
  if (p_info && p_info->IsValid()) {
    // Held before the write, so the login stays usable in this session even if encrypting it
    // fails. The object is shared, so the caller sees the new time stamp too.
    login_info_ = p_info;
    if (p_time_update) login_info_->RefreshUpdateTime();
    try {
      engine::PlayerPrefs::SetString(PREF_LOGIN_KEY, Encrypter::AesStr(RecordJson::Write(*login_info_)));
      engine::PlayerPrefs::Save();
    } catch (const EncrypterError& e) {
      engine::Log::Error(std::string(TAG) + ".SetLoginInfo error:" + e.what());
    }
  }
  // Reports the held login, not the argument: after a refused one it still says True if a valid
  // login is held.
  if (Verbose()) engine::Log::Info(fmt::format("{0}.SetLoginInfo: IsValid = {1}", TAG, base::BoolText(login_info_ && login_info_->IsValid())));
}

void LocalCache::ClearLoginInfo() {
  // Both copies have to go; with the entry left in place, the next GetLoginInfo would read the
  // login back.
  login_info_.reset();
  engine::PlayerPrefs::DeleteKey(PREF_LOGIN_KEY);
  engine::PlayerPrefs::Save();
  if (Verbose()) engine::Log::Info(std::string(TAG) + ".ClearLoginInfo.");
}

}  // namespace com::zarn::sdk
