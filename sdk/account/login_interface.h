#pragma once
// The contract of a login module for an outside service (Facebook, the games service): an SDK
// module that also implements ILoginInterface. The account client finds such modules when the
// SDK's init ends, keeps one per account type and registers its result handler with every one.
#include <memory>
#include <string>

#include "engine/delegate.h"
#include "sdk/core/string_map.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

// A module's sign-in result. On success: the account's id at the outside service, its
// credential, its e-mail address (or "") and extra profile entries (or null). On failure: a
// decimal error code in `p_uid`, the message in `p_token`, "" and null.
using OnLoginResultHandler =
    engine::Delegate<void(AccountType p_accounty_type, bool succ, const std::string& p_uid, const std::string& p_token,
                          const std::string& p_email, const std::shared_ptr<StringMap>& p_params)>;

class ILoginInterface {
 public:
  virtual ~ILoginInterface() = default;
  // The account type the module signs in (Facebook, PlayGame or GameCenter).
  virtual AccountType GetAccountType() = 0;
  // Starts a sign-in; the result comes later through the registered handler, on the main thread.
  virtual void Login() = 0;
  // The one handler that receives the module's results.
  virtual void RegisteOnLoginResult(OnLoginResultHandler p_handler) = 0;
};

}  // namespace com::zarn::sdk
