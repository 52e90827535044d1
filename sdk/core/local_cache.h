#pragma once
// The account client's persistent store: string variables and the last valid login, each kept
// encrypted in one preference entry.
#include <memory>
#include <string>

#include "sdk/core/define.h"
#include "sdk/core/string_map.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class LocalCache {
 public:
  static constexpr const char* TAG = Define::TAG_CACHE;
  // The one variable that survives ClearVars.
  static constexpr const char* IOS_EMAIL = "ios-emall";
  static constexpr const char* PREF_LOCAL_KEY = "jots3wea6r0dzai1irev3wsn";
  static constexpr const char* PREF_LOGIN_KEY = "wsjv9gsl2s3yrvk4rqau6yeu";

  // Reads the stored variables; an unreadable entry leaves them empty (logged).
  LocalCache();

  std::string Get(const std::string& p_key, const std::string& p_default) const;
  void Add(const std::string& p_key, const std::string& p_value);
  void Add(const StringMap& p_dic);
  void Remove(const std::string& p_key);
  // Drops every variable but "ios-emall"; does not save.
  void ClearVars();
  // Stores the variables and flushes the preference store.
  void Save();

  // The held login (read from storage while none is held), or null. Callers share this object.
  std::shared_ptr<LoginInfo> GetLoginInfo();
  // Takes a valid login only: held, stamped with the server time when asked, stored, flushed.
  void SetLoginInfo(const std::shared_ptr<LoginInfo>& p_info, bool p_time_update);
  void ClearLoginInfo();

  const StringMap& vars() const { return dic_; }

 private:
  StringMap dic_;
  std::shared_ptr<LoginInfo> login_info_;
};

}  // namespace com::zarn::sdk
