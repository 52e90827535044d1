/*
 * Offers a static Java method that signs a player in and reports the outcome as an event, not as a
 * return value. Login takes its result from the responder if one is set and otherwise builds it
 * from the client id and the stored account, and Answer turns that result into strings for
 * SendEvent. The mutex guards the responder and the account, the only state shared between calls.
 */
#include "platform/plugin/google_login.h"

#include "platform/android/java_registry.h"
#include "platform/plugin/zarn_event.h"

namespace com::zarn::common {

using engine::android::JavaArgs;
using engine::android::JavaClassStub;
using engine::android::JavaValue;

GoogleLogin::Result GoogleLogin::Result::Success(std::string accountId, std::string idToken, std::string email) {
  Result r;
  r.success = true;
  r.accountId = std::move(accountId);
  r.idToken = std::move(idToken);
  r.email = std::move(email);
  return r;
}

GoogleLogin::Result GoogleLogin::Result::Failure(std::string code, std::string message) {
  Result r;
  r.errorCode = std::move(code);
  r.errorMessage = std::move(message);
  return r;
}

std::vector<std::string> GoogleLogin::Result::EventStrings() const {
  // The lists differ in length, five strings on success and four on failure, so a receiver has to
  // read the second string before it indexes further.
  if (success) return {kEventName, "True", accountId, idToken, email};
  return {kEventName, "False", errorCode, errorMessage};
}

void GoogleLogin::Login(bool forcePicker, const std::string& clientId) {
  Responder responder;
  Result account;
  {
    // Both are copied so that the lock is gone before the responder runs; a responder that calls
    // SetResponder or SetAccount would otherwise block on this non-recursive mutex.
    std::lock_guard lock(mutex_);
    responder = responder_;
    account = account_;
  }
  // Stays empty when a responder returns nothing, and then no event is sent until Answer is
  // called.
  std::optional<Result> result;
  if (responder)
    result = responder(forcePicker, clientId);
  else if (clientId.empty())
    result = Result::Failure("10", "DEVELOPER_ERROR: no client id");
  else
    result = account;
  if (result) Answer(*result);
}

void GoogleLogin::SetResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

void GoogleLogin::Answer(const Result& result) { SendEvent(result.EventStrings()); }

void GoogleLogin::SetAccount(std::string accountId, std::string idToken, std::string email) {
  std::lock_guard lock(mutex_);
  account_ = Result::Success(std::move(accountId), std::move(idToken), std::move(email));
}

void GoogleLogin::Register(engine::android::JavaRegistry& registry, std::shared_ptr<GoogleLogin> self) {
  registry.Register(JavaClassStub(kClassName).Static("Login", "(ZLjava/lang/String;)V", [self](const JavaArgs& a) {
    self->Login(a.Bool(0), a.String(1));
    return JavaValue();
  }));
}

}  // namespace com::zarn::common
