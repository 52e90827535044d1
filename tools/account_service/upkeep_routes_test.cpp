/*
 * Exercises the account service through its request routes and checks both the JSON answers and
 * the state behind them. Register opens an account and returns the session, an open id with a
 * token, that the logged-in routes ask for. The requests go through Call, which expects HTTP 200
 * even for a refusal; the outcome is the "error" number in the body, read by Error. Snapshot
 * copies the stored accounts, sessions, codes and topics so that a test can look past the answers.
 * Order matters within a test, because codes are used up and tokens may be replaced along the way.
 */
#include <openssl/evp.h>
#include <png.h>

#include <cstring>
#include <initializer_list>
#include <utility>

#include "tools/account_service/account_routes.h"
#include "tools/testing/service_test_support.h"

namespace account_service {
namespace {

using engine::WebRequest;
using engine::WWWForm;
using nlohmann::json;

constexpr const char* kDigest = "0123456789abcdef0123456789abcdef";
constexpr const char* kDigest2 = "fedcba9876543210fedcba9876543210";

// EVP_EncodeBlock writes four characters for each started group of three bytes and then a NUL,
// hence the extra byte in the buffer. Two bytes give 4 * ((2 + 2) / 3) + 1 = 5, and the resize to
// the returned 4 drops the NUL. Empty input gives an empty string.
std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// A w×h RGBA picture, encoded by libpng.
std::string MakePng(unsigned w, unsigned h) {
  png_image image;
  // libpng's simplified API wants the structure zeroed and the version set before any call. The
  // size, format and width must also be filled in before PNG_IMAGE_SIZE, which works from them: 8
  // by 8 RGBA needs 256 bytes.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  // A fixed pattern cut to its low byte, so the same dimensions give the same pixels on each run:
  // i = 1 gives 7919 >> 3 = 989, stored as 221.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7919u >> 3);
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size it needs; the second call encodes into a
  // string of that size and updates size to the bytes it wrote. The row stride of 0 means tightly
  // packed rows.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

class UpkeepRoutesTest : public test_support::ServiceTest {
 protected:
  using FieldList = std::initializer_list<std::pair<std::string, std::string>>;

  // The base fixture is set up first, then the service starts with the app id "demo". Requests
  // that name an app must send this id to be accepted.
  void SetUp() override {
    ServiceTest::SetUp();
    Options o;
    o.appId = "demo";
    StartService(o);
  }

  // A body that is not JSON makes parse throw and so fails the test. Routes that answer with a
  // real HTTP error, such as a missing avatar, must be fetched without this helper.
  json Call(const std::shared_ptr<WebRequest>& req) {
    Send(req);
    EXPECT_EQ(req->responseCode(), 200) << req->url();
    return json::parse(req->text());
  }
  // Joins the fields in the order given, so {a, 1}, {b, 2} becomes a=1&b=2. Only values are
  // escaped; keys must already be fit for a URL.
  static std::string Query(FieldList fields) {
    std::string q;
    for (const auto& [k, v] : fields) {
      if (!q.empty()) q += '&';
      q += k + "=" + engine::EscapeDataString(v);
    }
    return q;
  }
  json GetJson(const std::string& path, FieldList fields) { return Call(WebRequest::Get(service->UmsUrl() + path + "?" + Query(fields))); }
  json DeleteJson(const std::string& path, FieldList fields) {
    return Call(WebRequest::Delete(service->UmsUrl() + path + "?" + Query(fields)));
  }
  json PostUrl(const std::string& url, FieldList fields) {
    WWWForm form;
    for (const auto& [k, v] : fields) form.AddField(k, v);
    return Call(WebRequest::Post(url, form));
  }
  json PostJson(const std::string& path, FieldList fields) { return PostUrl(service->UmsUrl() + path, fields); }
  // An answer without "error" gives -1, which equals none of the codes the tests expect.
  static int Error(const json& j) { return j.value("error", -1); }

  struct Session {
    std::string open_id;
    std::string token;
  };
  // An e-mail account with the password kDigest, logged in.
  Session Register(const std::string& email) {
    // The code has to be requested for the "register" action before kVerifyCode is accepted for
    // this address.
    EXPECT_EQ(Error(GetJson("email/api/sendVerifyMail", {{"action", "register"}, {"email", email}})), 200);
    json reg = PostJson("api/registerByEmail", {{"appid", "demo"}, {"email", email}, {"auth_code", kVerifyCode}, {"password", kDigest},
                                                 {"has_consent", "1"}});
    EXPECT_TRUE(reg.value("success", false)) << reg.dump();
    // Missing fields become empty strings, and the checks above do not stop the test, so a failed
    // registration shows up first here and then again in whatever uses the session.
    return {reg.value("game_open_id", ""), reg.value("access_token", "")};
  }
  // Tries a login with the session's token. This is a full login, whose answer can carry a new
  // token, so the tests make it their last use of the session.
  bool Live(const Session& s) {
    return Error(PostJson("api/loginAuth", {{"appid", "demo"}, {"game_open_id", s.open_id}, {"access_token", s.token}})) == 200;
  }
  // The copy is filled inside the Inspect callback and does not follow later requests; take a new
  // one after each change. Keep it in a variable while using a pointer obtained from it for more
  // than one expression.
  AccountState Snapshot() {
    AccountState copy;
    service->Inspect([&](ServiceContext& ctx) { copy = ctx.State<AccountState>(); });
    return copy;
  }
  // The question ids are fixed at 1, 3 and 5 for the three answers; the checks of stored questions
  // and of recovery rely on that pairing.
  json SetQuestions(const Session& s, const std::string& a1, const std::string& a2, const std::string& a3) {
    return PostJson("api/security/user/update", {{"game_open_id", s.open_id}, {"access_token", s.token}, {"question1", "1"}, {"answer1", a1},
                                                 {"question2", "3"}, {"answer2", a2}, {"question3", "5"}, {"answer3", a3}});
  }
};

TEST_F(UpkeepRoutesTest, EveryLoggedInRouteRefusesAnUnknownSession) {
  Session s = Register("ada@example.com");
  const std::string ums = service->UmsUrl();
  // The open id is real and only the token is wrong, so the refusal comes from the session check.
  // Most routes below need further fields that are absent here, and 401 shows that the session is
  // judged before them. The braces must initialise the list directly: that keeps its backing array
  // alive as long as the variable.
  const FieldList bad = {{"appid", "demo"}, {"game_open_id", s.open_id}, {"access_token", "not-a-token"}};
  for (const char* path : {"api/bindAccount", "api/resetPwd", "api/security/user/update", "api/notification/uploadDeviceId"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Error(PostJson(path, bad)), 401);
  }
  EXPECT_EQ(Error(PostUrl(service->BaseUrl() + "/task/notification/subscribe", bad)), 401);
  EXPECT_EQ(Error(GetJson("api/security/user/questions", bad)), 401);
  EXPECT_EQ(Error(DeleteJson("api/delete", bad)), 401);
  // Another app's id.
  EXPECT_EQ(Error(DeleteJson("api/delete", {{"appid", "other"}, {"game_open_id", s.open_id}, {"access_token", s.token}})), 403);
  // Neither refused deletion may have touched the account or its session.
  EXPECT_TRUE(Live(s));
}

TEST_F(UpkeepRoutesTest, BindNeedsAPendingBindCodeAFreeAccountAndASocialToken) {
  Session s = Register("ada@example.com");
  Register("bob@example.com");
  // Captures s by reference, so assigning another session to s later makes the same lambda act for
  // that account. The check_token field carries the verification code for types 1 and 2 and the
  // social token for type 5.
  auto bind = [&](const std::string& type, const std::string& account, const std::string& token) {
    return Error(PostJson("api/bindAccount", {{"appid", "demo"}, {"game_open_id", s.open_id}, {"access_token", s.token}, {"account_type", type},
                                              {"account", account}, {"check_token", token}, {"device_id", "d"}, {"social_email", "f@x.org"}}));
  };
  EXPECT_EQ(bind("2", "44-7700900123", kVerifyCode), 407);  // no code sent
  // No account has this number yet, so a login code is refused and leaves nothing pending; the
  // "bind" action is the one that sends a code here.
  EXPECT_EQ(Error(GetJson("mobile/api/sendMsg", {{"action", "login"}, {"phone_number", "44-7700900123"}})), 404);
  EXPECT_EQ(Error(GetJson("mobile/api/sendMsg", {{"action", "bind"}, {"phone_number", "44-7700900123"}})), 200);
  // The malformed number and the wrong code are both refused without using up the pending code,
  // which still works in the third call.
  EXPECT_EQ(bind("2", "44-12", kVerifyCode), 400);
  EXPECT_EQ(bind("2", "44-7700900123", "000000"), 407);
  EXPECT_EQ(bind("2", "44-7700900123", kVerifyCode), 200);
  EXPECT_EQ(bind("2", "44-7700900123", kVerifyCode), 407);  // the code is used up
  // No bind code was requested for this address, yet the answer is 405 and not 407: an account
  // that belongs to someone else is refused before the code is looked at.
  EXPECT_EQ(bind("1", "bob@example.com", kVerifyCode), 405);
  EXPECT_EQ(bind("5", "fb-1", ""), 408);
  EXPECT_EQ(bind("5", "fb-1", "fb-token"), 200);
  EXPECT_EQ(bind("5", "fb-1", "fb-token"), 200);  // the same account again refreshes it
  EXPECT_EQ(bind("9", "x", "t"), 400);

  auto state = Snapshot();
  const Account* a = state.FindByOpenId(s.open_id);
  ASSERT_TRUE(a);
  // The number is split at the dash: "44-7700900123" is kept as the numeric prefix 44 and the
  // string "7700900123".
  EXPECT_EQ(a->idd, 44);
  EXPECT_EQ(a->phone_number, "7700900123");
  // Two successful binds of the same social account leave one entry, so the second replaced the
  // first instead of adding to it.
  ASSERT_EQ(a->socials.size(), 1u);
  EXPECT_EQ(a->socials[0].social_type, "facebook");

  // Bound elsewhere.
  Session other = Register("cy@example.com");
  // The bind lambda now acts for cy, who may not take the social account that ada holds, even with
  // an accepted token.
  s = other;
  EXPECT_EQ(bind("5", "fb-1", "fb-token"), 405);
}

TEST_F(UpkeepRoutesTest, PasswordRecoveryByCodeConsumesItAndEndsTheLogins) {
  Session s = Register("ada@example.com");
  auto recover = [&](const std::string& code, const std::string& digest) {
    return Error(PostJson("api/findBackPassword", {{"account_type", "1"}, {"account", "ada@example.com"}, {"auth_code", code}, {"password", digest}}));
  };
  // No recovery code has been requested yet; the code spent on registration does not count.
  EXPECT_EQ(recover(kVerifyCode, kDigest2), 407);
  EXPECT_EQ(Error(GetJson("email/api/sendVerifyMail", {{"action", "forgetPassword"}, {"email", "ada@example.com"}})), 200);
  // A malformed digest is refused with 400 and leaves the code pending, as the successful call
  // below needs it.
  EXPECT_EQ(recover(kVerifyCode, "not-a-digest"), 400);
  EXPECT_EQ(Error(PostJson("api/findBackPassword", {{"account_type", "1"}, {"account", "nobody@example.com"}, {"auth_code", "1"},
                                                     {"password", kDigest2}})),
            404);
  EXPECT_EQ(recover(kVerifyCode, kDigest2), 200);
  EXPECT_EQ(recover(kVerifyCode, kDigest), 407);  // consumed
  // The digest is still the one from the accepted call; the repeated attempt with kDigest changed
  // nothing.
  EXPECT_EQ(Snapshot().FindByEmail("ada@example.com")->password_digest, kDigest2);
  // The login made at registration is gone too, so a recovered account has to log in again.
  EXPECT_TRUE(Snapshot().sessions.empty());
}

TEST_F(UpkeepRoutesTest, PasswordChangeNeedsTheOldDigest) {
  Session s = Register("ada@example.com");
  auto reset = [&](const std::string& old_digest, const std::string& digest) {
    return Error(PostJson("api/resetPwd", {{"game_open_id", s.open_id}, {"access_token", s.token}, {"old_password", old_digest}, {"password", digest}}));
  };
  // The old digest must match first. With the right one, a malformed new digest gives 400 instead,
  // and none of these refusals ends the session that the final call uses.
  EXPECT_EQ(reset(kDigest2, kDigest2), 412);
  EXPECT_EQ(reset("", kDigest2), 412);  // "" only for an account without a password
  EXPECT_EQ(reset(kDigest, "short"), 400);
  EXPECT_EQ(reset(kDigest, kDigest2), 200);
  EXPECT_EQ(Snapshot().FindByEmail("ada@example.com")->password_digest, kDigest2);
}

TEST_F(UpkeepRoutesTest, SecurityQuestionsGiveAOneTimeRecoveryCode) {
  Session s = Register("ada@example.com");
  json offered = GetJson("api/security/user/questions", {{"game_open_id", s.open_id}, {"access_token", s.token}, {"language", "fr"}, {"region", "FR"}});
  ASSERT_TRUE(offered["data"]["security_list"].is_array());
  EXPECT_EQ(offered["data"]["security_list"].size(), 10u);
  // The list is flat, so entry 1 is a plain string with question text. The English text of
  // question 1 further down says "pet" instead of "animal".
  EXPECT_NE(offered["data"]["security_list"][1].get<std::string>().find("animal"), std::string::npos);
  EXPECT_TRUE(offered["data"]["user_security_list"].empty());

  // Three distinct offered ids.
  EXPECT_EQ(Error(PostJson("api/security/user/update", {{"game_open_id", s.open_id}, {"access_token", s.token}, {"question1", "1"}, {"answer1", "a"},
                                                        {"question2", "1"}, {"answer2", "b"}, {"question3", "2"}, {"answer3", "c"}})),
            400);
  // Here the ids are distinct, but 99 is not among the offered ones.
  EXPECT_EQ(Error(PostJson("api/security/user/update", {{"game_open_id", s.open_id}, {"access_token", s.token}, {"question1", "1"}, {"answer1", "a"},
                                                        {"question2", "99"}, {"answer2", "b"}, {"question3", "2"}, {"answer3", "c"}})),
            400);
  EXPECT_EQ(Error(SetQuestions(s, "Rex", "Hill Road", "Mini")), 200);

  // Stored salted, never in the clear.
  auto state = Snapshot();
  const Account* a = state.FindByEmail("ada@example.com");
  ASSERT_EQ(a->security.size(), 3u);
  for (const auto& q : a->security) {
    // The stored hash is 64 characters long even for the three-letter answer.
    EXPECT_EQ(q.answer_hash.size(), 64u);
    EXPECT_EQ(q.answer_hash.find("Rex"), std::string::npos);
  }
  // Each answer has a salt of its own, so equal answers to two questions would not give equal
  // hashes.
  EXPECT_NE(a->security[0].salt, a->security[1].salt);

  // Needs the e-mail address but no session, since the user is locked out at this point. The list
  // alternates question id and text, in the order the questions were set.
  json mine = GetJson("api/security/findback/questions", {{"email", "ada@example.com"}, {"language", "en"}, {"region", "GB"}});
  EXPECT_EQ(mine["data"]["user_security_list"], json({"1", "What was the name of your first pet?", "3", "What was your first school?", "5",
                                                      "What was the model of your first car?"}));

  auto check = [&](const std::string& q1, const std::string& a1, const std::string& q2, const std::string& a2) {
    return PostJson("api/security/check", {{"email", "ada@example.com"}, {"question1", q1}, {"answer1", a1}, {"question2", q2}, {"answer2", a2}});
  };
  // One right answer out of two is not enough.
  EXPECT_EQ(Error(check("1", "Rex", "3", "wrong")), 406);
  EXPECT_EQ(Error(check("1", "Rex", "1", "Rex")), 406);  // one question twice
  // Two of the three questions suffice, and they may come in another order than they were stored
  // in.
  json ok = check("5", "Mini", "1", "Rex");
  ASSERT_EQ(Error(ok), 200);
  // The "message" field carries the recovery code, which findBackPassword takes as auth_code
  // without any mail having been requested. It works once, then gives 407 like a spent mail code.
  const std::string code = ok.value("message", "");
  EXPECT_FALSE(code.empty());
  auto recover = [&](const std::string& c) {
    return Error(PostJson("api/findBackPassword", {{"account_type", "1"}, {"account", "ada@example.com"}, {"auth_code", c}, {"password", kDigest2}}));
  };
  EXPECT_EQ(recover(code), 200);
  EXPECT_EQ(recover(code), 407);
}

TEST_F(UpkeepRoutesTest, AvatarUploadChecksTheBase64AndThePictureAndServesIt) {
  const std::string png = MakePng(8, 8);
  auto upload = [&](const std::string& content, const std::string& format = ".png") {
    return PostJson("api/avatar/upload", {{"file_content", content}, {"file_format", format}});
  };
  json ok = upload(Base64(png));
  ASSERT_EQ(Error(ok), 200) << ok.dump();
  const std::string path = ok["data"]["user_avatar_list"][0]["file_path"];
  EXPECT_FALSE(ok["data"]["user_avatar_list"][0]["avatar_id"].get<std::string>().empty());
  // The address is built from the service's base URL and the avatar id, always with ".png".
  EXPECT_EQ(path, service->BaseUrl() + "/avatar/" + ok["data"]["user_avatar_list"][0]["avatar_id"].get<std::string>() + ".png");
  auto got = Get(path);
  EXPECT_EQ(got->responseCode(), 200);
  EXPECT_EQ(got->text(), png);
  // Fetched with Get, not Call, because an unknown avatar is a real HTTP 404 and not a JSON error.
  EXPECT_EQ(Get(service->BaseUrl() + "/avatar/999.png")->responseCode(), 404);

  std::string broken = png;
  // Changes one byte in the middle and leaves the PNG signature intact, so checking the signature
  // alone would not catch it.
  broken[broken.size() / 2] ^= 0x55;
  std::string not_canonical = Base64("ab");  // "YWI=": the last digit may only end in zero bits
  not_canonical[2] = 'J';
  // Each case breaks the upload in one named way. "no padding" cuts at the first '=', so it needs
  // a picture whose byte count is not a multiple of 3. The size case is 2097152 + 1 bytes before
  // encoding.
  struct Case {
    const char* name;
    std::string content;
    std::string format;
  } cases[] = {
      {"format", Base64(png), ".jpg"},
      {"white space", Base64(png) + "\n", ".png"},
      {"no padding", Base64(png).substr(0, Base64(png).find('=')), ".png"},
      {"non-canonical bits", not_canonical, ".png"},
      {"not a png", Base64("hello world!"), ".png"},
      {"corrupt png", Base64(broken), ".png"},
      {"over 2 MiB", Base64(std::string((2u << 20) + 1, 'x')), ".png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Error(upload(c.content, c.format)), 400);  // a JSON 400, HTTP 200
  }
}

TEST_F(UpkeepRoutesTest, AccountsKeepTheirAvatarIdAndAnUploadedOneItsAddress) {
  json up = PostJson("api/avatar/upload", {{"file_content", Base64(MakePng(4, 4))}, {"file_format", ".png"}});
  ASSERT_EQ(Error(up), 200) << up.dump();
  const std::string id = up["data"]["user_avatar_list"][0]["avatar_id"];
  const std::string path = up["data"]["user_avatar_list"][0]["file_path"];
  struct Case {
    std::string email;
    std::string avatar_id;
    std::string avatar;
  };
  // An uploaded id is answered with its address, while the id "3" and the empty id come back
  // unchanged with an empty address.
  const std::vector<Case> cases = {
      {"uploaded@example.com", id, path},
      {"builtin@example.com", "3", ""},
      {"none@example.com", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email);
    EXPECT_EQ(Error(GetJson("email/api/sendVerifyMail", {{"action", "register"}, {"email", c.email}})), 200);
    json reg = PostJson("api/registerByEmail", {{"appid", "demo"}, {"email", c.email}, {"auth_code", kVerifyCode}, {"password", kDigest},
                                                 {"has_consent", "1"}, {"avatar_id", c.avatar_id}});
    json login = PostJson("api/loginAuth", {{"appid", "demo"}, {"game_open_id", reg.value("game_open_id", "")},
                                            {"access_token", reg.value("access_token", "")}});
    // Registration and login must describe the avatar alike, so both answers go through the same
    // checks.
    for (const json* answer : {&reg, &login}) {
      ASSERT_EQ(Error(*answer), 200) << answer->dump();
      const json& user = (*answer)["data"]["user_list"][0];
      EXPECT_EQ(user["avatar_id"], c.avatar_id);
      EXPECT_EQ(user["avatar"], c.avatar);
    }
  }
  // The picture is still served after accounts were registered with it.
  EXPECT_EQ(Get(path)->responseCode(), 200);
}

TEST_F(UpkeepRoutesTest, DeletionRemovesTheAccountWithItsLoginsCodesAndTopics) {
  Session s = Register("ada@example.com");
  // This call and the next two give the account a registration id, topics and a pending code, so
  // that the checks for empty containers after the deletion mean something.
  ASSERT_EQ(Error(PostJson("api/notification/uploadDeviceId", {{"game_open_id", s.open_id}, {"access_token", s.token}, {"appid", "demo"},
                                                              {"type", "2"}, {"registration_id", "rid-1"}, {"notification_status", "1"},
                                                              {"time_diff", "+01:00"}})),
            200);
  ASSERT_EQ(Error(PostUrl(service->BaseUrl() + "/task/notification/subscribe",
                          {{"topics", "news,sale"}, {"reg_token", "rid-1"}, {"appid", "demo"}, {"game_open_id", s.open_id}, {"access_token", s.token}})),
            200);
  ASSERT_EQ(Error(GetJson("email/api/sendVerifyMail", {{"action", "forgetPassword"}, {"email", "ada@example.com"}})), 200);
  EXPECT_EQ(Error(DeleteJson("api/delete", {{"appid", "demo"}, {"game_open_id", s.open_id}, {"access_token", s.token}})), 200);
  auto state = Snapshot();
  // Ada's is the only account in the service, so whole containers can be checked for emptiness.
  EXPECT_TRUE(state.accounts.empty());
  EXPECT_TRUE(state.sessions.empty());
  EXPECT_TRUE(state.codes.empty());
  EXPECT_TRUE(state.topics.empty());
  EXPECT_FALSE(Live(s));

  Register("bob@example.com");
  // This route names the account by type and address and takes no session.
  EXPECT_EQ(Error(DeleteJson("api/delUser", {{"appid", "demo"}, {"account", "nobody@example.com"}, {"account_type", "1"}})), 404);
  EXPECT_EQ(Error(DeleteJson("api/delUser", {{"appid", "demo"}, {"account", "bob@example.com"}, {"account_type", "1"}})), 200);
  EXPECT_TRUE(Snapshot().accounts.empty());
}

TEST_F(UpkeepRoutesTest, RegistrationIdAndTopicsAreCheckedAndKept) {
  Session s = Register("ada@example.com");
  auto upload = [&](const std::string& type, const std::string& status, const std::string& diff) {
    return Error(PostJson("api/notification/uploadDeviceId", {{"game_open_id", s.open_id}, {"access_token", s.token}, {"appid", "demo"},
                                                             {"type", type}, {"registration_id", "rid-9"}, {"notification_status", status},
                                                             {"time_diff", diff}}));
  };
  EXPECT_EQ(upload("3", "1", "+01:00"), 400);
  EXPECT_EQ(upload("2", "0", "+01:00"), 400);
  // The offset needs its sign. The next value, "+1:000", has the right length of six but the colon
  // in the wrong place, so a length check alone would pass it.
  EXPECT_EQ(upload("2", "1", "01:00"), 400);
  EXPECT_EQ(upload("2", "1", "+1:000"), 400);
  EXPECT_EQ(upload("1", "1", "-05:30"), 200);
  EXPECT_EQ(Snapshot().FindByOpenId(s.open_id)->notify_id, "rid-9");
  // Login answers carry it.
  json relogin = PostJson("api/loginAuth", {{"appid", "demo"}, {"game_open_id", s.open_id}, {"access_token", s.token}});
  EXPECT_EQ(relogin["data"]["user_list"][0]["notify_id"], "rid-9");
  // The login answer's token is taken over before the topic calls. The topics lambda captures s by
  // reference and therefore sends this one.
  s.token = relogin.value("access_token", "");

  auto topics = [&](const char* op, const std::string& list, const std::string& token) {
    return Error(PostUrl(service->BaseUrl() + "/task/notification/" + op,
                         {{"topics", list}, {"reg_token", token}, {"appid", "demo"}, {"game_open_id", s.open_id}, {"access_token", s.token}}));
  };
  EXPECT_EQ(topics("subscribe", "", "rid-9"), 400);
  // An empty name between two commas spoils the whole list; nothing from it may be stored, as the
  // final check shows.
  EXPECT_EQ(topics("subscribe", "a,,b", "rid-9"), 400);
  EXPECT_EQ(topics("subscribe", "a", ""), 400);
  EXPECT_EQ(topics("subscribe", "news,sale", "rid-9"), 200);
  EXPECT_EQ(topics("subscribe", "news", "rid-9"), 200);
  EXPECT_EQ(topics("unsubscribe", "sale", "rid-9"), 200);
  // Topics are kept per registration token. Subscribing to "news" twice leaves one entry, and
  // unsubscribing "sale" removes only that one.
  EXPECT_EQ(Snapshot().topics["rid-9"], std::vector<std::string>({"news"}));
}

TEST_F(UpkeepRoutesTest, TranslationsKeepTheStoredRegionOrder) {
  json j = GetJson("api/getI18nDatas", {{"language", "en"}});
  ASSERT_EQ(Error(j), 200);
  const auto& regions = j["data"]["country_list"];
  const auto& stored = SampleData::Demo().regions;
  // Must stop the test on a mismatch, because the loop indexes both lists by the same position.
  ASSERT_EQ(regions.size(), stored.size());
  for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(regions[i]["iso2"], stored[i].iso2);
  EXPECT_FALSE(j["data"]["language_list"].empty());
}

}  // namespace
}  // namespace account_service
