/*
 * Drives a running account service over HTTP and checks the JSON it answers for email, phone and
 * outside-service accounts. The fixture starts the service, and its helpers send a request, expect
 * HTTP status 200 and hand back the parsed body, so the tests tell outcomes apart by the "error"
 * value inside the JSON. Steps within a test build on each other: a code is sent before it is
 * used, and later steps rely on the account, token or code the earlier ones left behind.
 */
#include "tools/account_service/account_routes.h"

#include <openssl/evp.h>

#include <chrono>
#include <initializer_list>
#include <utility>

#include "tools/testing/service_test_support.h"

namespace account_service {
namespace {

using engine::WebRequest;
using engine::WWWForm;
using nlohmann::json;

// A stand-in for the client's password digest (the service stores whatever it is sent).
constexpr const char* kDigest = "0123456789abcdef0123456789abcdef";

// Writes each digest byte as two lowercase hex digits, high half first: 0x3f becomes "3f". The 16
// bytes of MD5 thus give 32 characters.
std::string Md5(const std::string& s) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += hex[d[i] >> 4];
    out += hex[d[i] & 15];
  }
  return out;
}

// Unix seconds of the host clock, which is also what the service's clock is built on, so a login
// time taken here counts as current.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class AccountRoutesTest : public test_support::ServiceTest {
 protected:
  // The base fixture is set up before the service starts. With appId set, a request naming another
  // app is refused, which the token test checks with "other".
  void SetUp() override {
    ServiceTest::SetUp();
    Options o;
    o.appId = "demo";
    StartService(o);
  }

  // The query goes into the URL as it stands, so callers percent-encode it themselves ("%40" for
  // "@").
  json GetJson(const std::string& path, const std::string& query) {
    auto req = Get(service->UmsUrl() + path + "?" + query);
    EXPECT_EQ(req->responseCode(), 200) << path;
    return json::parse(req->text());
  }
  // Callers pass plain values here, unlike the query of GetJson.
  json PostJson(const std::string& path, std::initializer_list<std::pair<std::string, std::string>> fields) {
    WWWForm form;
    for (const auto& [k, v] : fields) form.AddField(k, v);
    auto req = Send(WebRequest::Post(service->UmsUrl() + path, form));
    EXPECT_EQ(req->responseCode(), 200) << path;
    return json::parse(req->text());
  }
  // A missing "error" reads as -1, which no test expects, so it cannot pass for a real result.
  static int Error(const json& j) { return j.value("error", -1); }

  // The default code is the one the service accepts once a code has been sent; a test passes
  // another to provoke a mismatch.
  json RegisterEmail(const std::string& email, const std::string& code = kVerifyCode) {
    return PostJson("api/registerByEmail", {{"appid", "demo"}, {"email", email}, {"auth_code", code}, {"password", kDigest},
                                            {"language", "en"}, {"country", "US"}, {"device_id", "d1"}, {"has_consent", "1"},
                                            {"has_marketing", "0"}, {"user_name", "ada"}, {"first_name", ""}, {"last_name", ""},
                                            {"avatar_id", ""}});
  }
  // The time and the proof are separate arguments so that a test can pair a valid one with a bad
  // one.
  json LoginEmail(const std::string& email, const std::string& time, const std::string& token) {
    return PostJson("api/login", {{"appid", "demo"}, {"platform", "android"}, {"account", email}, {"account_type", "1"},
                                  {"language", "en"}, {"country", "US"}, {"device_id", "d1"}, {"random_time", time}, {"token", token}});
  }
};

TEST_F(AccountRoutesTest, EmailAccountRegistersWithTheSentCodeAndLogsInWithThePasswordProof) {
  EXPECT_EQ(Error(RegisterEmail("ada@example.com")), 407);  // no code sent yet
  EXPECT_EQ(Error(GetJson("email/api/sendVerifyMail", "action=register&email=ada%40example.com&rand=1")), 200);
  // A wrong code does not use up the one that was sent: the next registration succeeds with it.
  EXPECT_EQ(Error(RegisterEmail("ada@example.com", "135791")), 407);

  json reg = RegisterEmail("ada@example.com");
  EXPECT_TRUE(reg["success"].get<bool>());
  EXPECT_EQ(reg["account_type"], 1);
  ASSERT_FALSE(reg["access_token"].get<std::string>().empty());
  EXPECT_EQ(reg["data"]["user_list"][0]["email"], "ada@example.com");
  EXPECT_EQ(reg["data"]["user_list"][0]["user_name"], "ada");
  // The code is used up, and the address is taken now.
  EXPECT_EQ(Error(RegisterEmail("ada@example.com")), 407);
  // Both the send request and the uniqueness check report a taken address as 405 in the body,
  // while the HTTP status stays 200.
  EXPECT_EQ(Error(GetJson("email/api/sendVerifyMail", "action=register&email=ada%40example.com")), 405);
  EXPECT_EQ(Error(GetJson("api/checkAccountUnique", "account=ada%40example.com")), 405);
  EXPECT_EQ(Error(GetJson("api/checkAccountUnique", "account=bob%40example.com")), 200);

  const std::string time = std::to_string(Now());
  // The proof is the MD5 of the time's last four digits followed by the password digest. For time
  // "1700000123" the hashed text is "0123" and then kDigest.
  const std::string proof = Md5(time.substr(time.size() - 4) + kDigest);
  json login = LoginEmail("ada@example.com", time, proof);
  EXPECT_TRUE(login["success"].get<bool>());
  // Logging in finds the same account again but hands out a new access token.
  EXPECT_EQ(login["game_open_id"], reg["game_open_id"]);
  EXPECT_NE(login["access_token"], reg["access_token"]);

  // Each refusal changes one thing: a proof from another digest gives 403, an unknown address 404.
  EXPECT_EQ(Error(LoginEmail("ada@example.com", time, Md5(time.substr(time.size() - 4) + "ffffffffffffffffffffffffffffffff"))), 403);
  EXPECT_EQ(Error(LoginEmail("nobody@example.com", time, proof)), 404);
  // The proof below is computed from this same hour-old time, so the 400 comes from the time's age
  // and not from a mismatch.
  const std::string old = std::to_string(Now() - 3600);
  EXPECT_EQ(Error(LoginEmail("ada@example.com", old, Md5(old.substr(old.size() - 4) + kDigest))), 400);
}

// A name that is not UTF-8 neither fails the registration that made the account nor its later
// logins: the answers carry U+FFFD in place of the bad bytes.
TEST_F(AccountRoutesTest, NamesThatAreNotUtf8StillRegisterAndLogIn) {
  GetJson("email/api/sendVerifyMail", "action=register&email=ada%40example.com");
  // Three kinds of bad UTF-8: 0xFF never occurs in it, 0xC3 lacks its second byte, and ED A0 80
  // encodes a surrogate. The first literal is split because "\xFFa" would read the "a" as another
  // hex digit.
  json reg = PostJson("api/registerByEmail", {{"appid", "demo"}, {"email", "ada@example.com"}, {"auth_code", kVerifyCode},
                                              {"password", kDigest}, {"has_consent", "1"}, {"user_name", "ad\xFF" "a"},
                                              {"first_name", "\xC3"}, {"last_name", "\xED\xA0\x80"}});
  ASSERT_TRUE(reg["success"].get<bool>()) << reg.dump();
  EXPECT_EQ(reg["data"]["user_list"][0]["user_name"], "ad\xEF\xBF\xBD" "a");
  EXPECT_EQ(reg["data"]["user_list"][0]["first_name"], "\xEF\xBF\xBD");

  const std::string time = std::to_string(Now());
  json login = LoginEmail("ada@example.com", time, Md5(time.substr(time.size() - 4) + kDigest));
  EXPECT_TRUE(login["success"].get<bool>()) << login.dump();
  EXPECT_EQ(login["game_open_id"], reg["game_open_id"]);
}

TEST_F(AccountRoutesTest, TokenLoginReplacesTheTokenAndLogoutEndsIt) {
  GetJson("email/api/sendVerifyMail", "action=register&email=ada%40example.com");
  json reg = RegisterEmail("ada@example.com");
  const std::string open_id = reg["game_open_id"];
  const std::string token = reg["access_token"];
  // Only the token varies between calls; the account and the app stay the same.
  auto auth = [&](const std::string& t) {
    return PostJson("api/loginAuth", {{"appid", "demo"}, {"platform", "android"}, {"game_open_id", open_id}, {"access_token", t}});
  };
  json relogin = auth(token);
  EXPECT_TRUE(relogin["success"].get<bool>());
  const std::string fresh = relogin["access_token"];
  EXPECT_NE(fresh, token);
  // The token login above replaced this token, so it no longer works.
  EXPECT_EQ(Error(auth(token)), 401);
  // The fresh token is sent with one wrong field at a time: another account's id gives 401,
  // another app 403.
  EXPECT_EQ(Error(PostJson("api/loginAuth", {{"appid", "demo"}, {"game_open_id", "someone-else"}, {"access_token", fresh}})), 401);
  EXPECT_EQ(Error(PostJson("api/loginAuth", {{"appid", "other"}, {"game_open_id", open_id}, {"access_token", fresh}})), 403);

  EXPECT_EQ(Error(PostJson("api/logout", {{"game_open_id", open_id}, {"access_token", fresh}})), 200);
  EXPECT_EQ(Error(auth(fresh)), 401);
}

TEST_F(AccountRoutesTest, PhoneAccountRegistersAndLogsInWithCodes) {
  // The number is written as country code, hyphen, subscriber number. "44-77" is refused with 400,
  // and a login code for a number without an account with 404.
  EXPECT_EQ(Error(GetJson("mobile/api/sendMsg", "action=register&phone_number=44-77")), 400);
  EXPECT_EQ(Error(GetJson("mobile/api/sendMsg", "action=login&phone_number=44-7700900")), 404);
  EXPECT_EQ(Error(GetJson("mobile/api/sendMsg", "action=register&phone_number=44-7700900")), 200);
  EXPECT_EQ(Error(GetJson("api/verifyMobileCode", "phone_number=44-7700900&auth_code=1")), 407);
  // Checking a code leaves it usable: the registration below sends the same one.
  EXPECT_EQ(Error(GetJson("api/verifyMobileCode", std::string("phone_number=44-7700900&auth_code=") + kVerifyCode)), 200);
  json reg = PostJson("api/registerByMobile", {{"appid", "demo"}, {"phone_number", "44-7700900"}, {"auth_code", kVerifyCode},
                                               {"has_consent", "1"}, {"has_marketing", "1"}});
  ASSERT_TRUE(reg["success"].get<bool>());
  // "44-7700900" comes back split at the hyphen, as the number 44 and the string "7700900".
  EXPECT_EQ(reg["data"]["user_list"][0]["idd"], 44);
  EXPECT_EQ(reg["data"]["user_list"][0]["phone_number"], "7700900");

  // For account type 2 the token field carries the sent code instead of a password proof.
  auto login = [&] {
    return PostJson("api/login", {{"appid", "demo"}, {"account", "44-7700900"}, {"account_type", "2"}, {"token", kVerifyCode}});
  };
  EXPECT_EQ(Error(login()), 407);  // the registration used the code
  GetJson("mobile/api/sendMsg", "action=login&phone_number=44-7700900");
  json in = login();
  EXPECT_TRUE(in["success"].get<bool>());
  EXPECT_EQ(in["game_open_id"], reg["game_open_id"]);
  // One sent code is good for one login.
  EXPECT_EQ(Error(login()), 407);
}

TEST_F(AccountRoutesTest, OutsideServiceSignInMakesOneAccountPerServiceId) {
  auto login = [&](const std::string& token) {
    return PostJson("api/login", {{"appid", "demo"}, {"account", "g-1"}, {"account_type", "3"}, {"email", "g@example.com"}, {"token", token}});
  };
  // An empty token is refused, so the account is first made by the login after this one.
  EXPECT_EQ(Error(login("")), 408);
  json first = login("google-token");
  json second = login("google-token");
  ASSERT_TRUE(first["success"].get<bool>());
  // The second login with the same service id finds the first one's account.
  EXPECT_EQ(first["game_open_id"], second["game_open_id"]);
  EXPECT_EQ(first["data"]["user_social_list"][0]["social_type"], "google");
  EXPECT_EQ(first["data"]["user_social_list"][0]["social_email"], "g@example.com");
  EXPECT_EQ(Error(PostJson("api/login", {{"appid", "demo"}, {"account", "x"}, {"account_type", "0"}, {"token", "t"}})), 400);
}

}  // namespace
}  // namespace account_service
