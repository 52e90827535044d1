#pragma once
// com.zarn.common.GoogleLogin: Google sign-in. Login(boolean force_picker, String client_id)
// starts it; the end is the event "Google Login", then "True", the account id, the id token and
// the e-mail, or "False", an error code and a message.
//
// Without a responder the stand-in signs in its development account, or fails with code "10"
// (developer error) when no client id is given. A responder decides each sign-in; one that
// answers nothing leaves the sign-in open until `Answer`.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace engine::android {
class JavaRegistry;
}

namespace com::zarn::common {

class GoogleLogin {
 public:
  static constexpr const char* kClassName = "com.zarn.common.GoogleLogin";
  static constexpr const char* kEventName = "Google Login";

  struct Result {
    bool success = false;
    std::string accountId;  // on success
    std::string idToken;
    std::string email;
    std::string errorCode;  // on failure
    std::string errorMessage;

    static Result Success(std::string accountId, std::string idToken, std::string email);
    static Result Failure(std::string code, std::string message);
    // The event's strings, "Google Login" first.
    std::vector<std::string> EventStrings() const;
  };
  using Responder = std::function<std::optional<Result>(bool forcePicker, const std::string& clientId)>;

  // Java: Login(boolean, String).
  void Login(bool forcePicker, const std::string& clientId);

  void SetResponder(Responder responder);
  // Sends a sign-in result now (the end of a sign-in that the responder left open).
  void Answer(const Result& result);
  // The account the default responder signs in.
  void SetAccount(std::string accountId, std::string idToken, std::string email);

  static void Register(engine::android::JavaRegistry& registry, std::shared_ptr<GoogleLogin> self);

 private:
  std::mutex mutex_;
  Responder responder_;
  Result account_ = Result::Success("100000000000000000001", "dev-google-id-token", "player@example.com");
};

}  // namespace com::zarn::common
