/*
 * Fixes how records are mapped from and to JSON, how they print, and what the lookups and the
 * verification hold return for normal and edge-case input. The JSON tests feed literal texts
 * through both ways of reading and compare the outcomes, so a change in policy shows as a changed
 * default, a null element or an error. Tests that need a clock, a log or the SDK context use the
 * fixture, whose clock they advance by hand; the others work on plain records.
 */
#include "sdk/core/records.h"

#include <gtest/gtest.h>

#include "engine/testing/engine_test_support.h"
#include "sdk/core/sdk_context.h"
#include "sdk/core/serialization.h"
#include "sdk/core/serialize_internal.h"
#include "sdk/core/time_helper.h"

namespace com::zarn::sdk {
namespace {

// The context is reset after the base fixture is set up and again before it is torn down, so that
// state left in it by one test does not reach the next and the reset runs while the base fixture
// is still in place.
class RecordsTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SdkContext::Reset();
  }
  void TearDown() override {
    SdkContext::Reset();
    EngineTest::TearDown();
  }
};

// ---------------------------------------------------------------------------------------------
// Mapping policy.

TEST(RecordJsonTest, ScalarFieldsFollowTheMappingPolicy) {
  struct Case {
    const char* json;
    bool success;
    int32_t error;
    const char* message;
  };
  // A value of the wrong type is not an error: the field keeps its default and the rest is still
  // read, as "message" is after an error of 1.5. Both ends of the 32-bit range must be accepted.
  const Case cases[] = {
      {R"({"success":true,"error":200,"message":"ok"})", true, 200, "ok"},
      {R"({})", false, 0, ""},                                                     // missing keys keep defaults
      {R"({"success":null,"error":null,"message":null})", false, 0, ""},          // null keeps defaults
      {R"({"success":"true","error":"200","message":5})", false, 0, ""},          // wrong types keep defaults
      {R"({"error":1.5,"extra":{"deep":[1,2,3]},"message":"x"})", false, 0, "x"},  // floats are no ints; unknown keys ignored
      {R"({"error":-2147483648})", false, INT32_MIN, ""},
      {R"({"error":2147483647})", false, INT32_MAX, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = RecordJson::Parse<ResultInfo>(c.json);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->success, c.success);
    EXPECT_EQ(r->error, c.error);
    EXPECT_EQ(r->message, c.message);
  }
}

TEST(RecordJsonTest, BadTextsFailWithoutQuotingTheInput) {
  // Unlike a wrong type, an integer outside 32 bits makes the whole read fail, even deep inside a
  // list. The first values refused are 2147483648 and -2147483649, one past each limit.
  const char* cases[] = {
      R"({"message":"secret-token-abc)",  // unterminated string
      R"([1,2])",                         // not an object
      R"("text")",
      R"(null)",
      R"()",
      R"({"error":2147483648})",           // out of range
      R"({"error":-2147483649})",
      R"({"error":18446744073709551615})",
      R"({"data":{"user_list":[{"idd":99999999999}]}})",  // out of range deep inside
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_EQ(RecordJson::TryParse<LoginInfo>(text, error), nullptr);
    EXPECT_FALSE(error.empty());
    // The first case breaks off inside a token-like string, so an error text that quoted its input
    // would contain "secret" and fail here.
    EXPECT_EQ(error.find("secret"), std::string::npos);
    EXPECT_THROW(RecordJson::Parse<LoginInfo>(text), MappingError);
  }
}

TEST(RecordJsonTest, NestedRecordsAndArrays) {
  // The user list mixes a record, a null and a string to show that positions are kept; dropping
  // the bad elements would give size 1 instead of 3.
  auto info = RecordJson::Parse<LoginInfo>(R"({
    "success": true, "error": 200, "account_type": 1, "game_open_id": "oid", "access_token": "tok",
    "data": {
      "user_list": [ {"idd": 86, "email": "a@b.cn", "has_markteing": true}, null, "junk" ],
      "user_social_list": [ {"social_type": "google", "open_id": "g1"} ]
    }
  })");
  ASSERT_TRUE(info->data);
  ASSERT_TRUE(info->data->user_list);
  // A null or wrong-typed element keeps its place as a null record.
  ASSERT_EQ(info->data->user_list->size(), 3u);
  EXPECT_EQ((*info->data->user_list)[0]->idd, 86);
  EXPECT_TRUE((*info->data->user_list)[0]->has_markteing);
  EXPECT_EQ((*info->data->user_list)[1], nullptr);
  EXPECT_EQ((*info->data->user_list)[2], nullptr);
  EXPECT_EQ(info->GetSocialInfo(AccountType::Google)->open_id, "g1");

  // Arrays that are missing, null or not arrays stay null; an empty array is empty.
  auto a = RecordJson::Parse<RegionArray>(R"({"country_list": null, "language_list": []})");
  EXPECT_EQ(a->country_list, nullptr);
  ASSERT_TRUE(a->language_list);
  EXPECT_TRUE(a->language_list->empty());
  // Wrong-typed strings in a list become empty rather than vanish, which keeps keys and texts in
  // step: "t" stays at index 3, the place of a text.
  auto b = RecordJson::Parse<RegionArray>(R"({"country_list": {"idd": 1}, "language_list": ["k", 5, null, "t"]})");
  EXPECT_EQ(b->country_list, nullptr);
  EXPECT_EQ(*b->language_list, (std::vector<std::string>{"k", "", "", "t"}));
  // A nested record of the wrong type stays null.
  EXPECT_EQ(RecordJson::Parse<InitializeInfo>(R"({"data": [1]})")->data, nullptr);
}

// The streaming read (Parse) and the document read (FromValue) follow the same rules.
TEST(RecordJsonTest, StreamingAndDocumentReadsAgree) {
  const char* texts[] = {
      R"({"success":true,"error":200,"message":"ok","account_type":3,"game_open_id":"o","access_token":"t"})",
      R"({"data":{"user_list":[{"idd":1,"email":"e","has_markteing":true},null,7,[1,{"idd":2}],{"x":{"y":[{}]}}],"user_social_list":{}}})",
      R"({"data":[{"user_list":[]}],"account_type":null,"error":"x","success":1,"message":["m"]})",
      R"({"unknown":{"deep":[[[{"a":[1,2,{"b":null}]}]]]},"message":"after"})",
      R"({"error":5.0,"account_type":-1.5,"message":"floats"})",
      R"({"error":99999999999999999999})",  // an integer too long for 64 bits arrives as a float
      R"({"error":3e9})",
      R"({"error":-2147483649})",
      R"({"data":{"user_list":[{"idd":2147483648}]}})",
      R"({"message":"unterminated)",
      R"({"a":1,})",
      R"({} trailing)",
      R"([{"success":true}])",
      R"(42)",
      R"(  {"message":"\u00fc\ud83d\ude00 \"quoted\""}  )",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string sax_error, dom_error;
    auto sax = RecordJson::TryParse<LoginInfo>(text, sax_error);
    std::shared_ptr<LoginInfo> dom;
    // Both steps stand inside the try, since either may throw: ParseText for bad syntax, FromValue
    // for a number out of range. On failure dom stays null, matching the null from TryParse.
    try {
      dom = RecordJson::FromValue<LoginInfo>(RecordJson::ParseText(text));
    } catch (const MappingError& e) {
      dom_error = e.what();
    }
    ASSERT_EQ(sax == nullptr, dom == nullptr) << sax_error << " | " << dom_error;
    if (sax) {
      // The written JSON stands in for comparing the records field by field; fields that are not
      // mapped stay out of the comparison.
      EXPECT_EQ(RecordJson::Write(*sax), RecordJson::Write(*dom));
    } else {
      // Only the first ten characters have to agree, so the two readers may word the details
      // differently.
      EXPECT_EQ(sax_error.substr(0, 10), dom_error.substr(0, 10));
    }
  }
  std::string error;
  // 3e9 is a float, but beyond 2147483647, so it is refused as out of range; 5.0 is in range and
  // merely of the wrong type, so the default 0 stays.
  EXPECT_EQ(RecordJson::TryParse<LoginInfo>(R"({"error":3e9})", error), nullptr);
  EXPECT_EQ(RecordJson::Parse<LoginInfo>(R"({"error":5.0})")->error, 0);
}

TEST(RecordJsonTest, WriteAndReadBackKeepsMappedFieldsOnly) {
  LoginInfo in;
  in.success = true;
  in.error = 200;
  in.account_type = 2;
  in.game_open_id = "open";
  in.access_token = "token";
  in.set_update_time(1234);
  in.UpdateSocialInfo(AccountType::Facebook, "fb", "f@x.com");
  std::string json = RecordJson::Write(in);
  EXPECT_EQ(json.find("update_time"), std::string::npos);
  auto out = RecordJson::Parse<LoginInfo>(json);
  EXPECT_TRUE(out->IsValid());
  EXPECT_EQ(out->access_token, "token");
  EXPECT_EQ(out->update_time(), 0);
  EXPECT_EQ(out->GetSocialInfo("facebook")->social_email, "f@x.com");
  // Writing the record that was read must give the same text, so nothing mapped is lost or
  // reordered on the way.
  EXPECT_EQ(RecordJson::Write(*out), json);
}

// ---------------------------------------------------------------------------------------------
// Debug text.

TEST(DebugTextTest, GoldenTexts) {
  ResultInfo r(true, 200, "ok");
  EXPECT_EQ(r.ToString(), "[ResultInfo:success=True, error=200, message=ok]");

  LoginInfo login;
  login.account_type = 0;
  login.game_open_id = "OPEN-ID-1";
  login.access_token = "TOKEN-2";
  login.message = "m";
  // The two secret fields vanish with their names and separators, a null data prints as nothing
  // after the equals sign, and the inherited fields come last.
  EXPECT_EQ(login.ToString(), "[LoginInfo:account_type=0, data=, update_time=0, success=False, error=0, message=m]");

  auto user = std::make_shared<UserInfo>();
  user->idd = 86;
  login.data = std::make_shared<AccountInfo>();
  login.data->user_list = MakeArray<std::shared_ptr<UserInfo>>(user);
  std::string text = login.ToString();
  EXPECT_EQ(text.find("OPEN-ID-1"), std::string::npos);
  EXPECT_EQ(text.find("TOKEN-2"), std::string::npos);
  // The record brackets sit inside the list brackets, hence the "[[" before UserInfo; the null
  // social list prints as nothing.
  EXPECT_NE(text.find("data=[AccountInfo:user_list=[[UserInfo:idd=86, phone_number=, "), std::string::npos) << text;
  EXPECT_NE(text.find("has_markteing=False]], user_social_list=], update_time=0"), std::string::npos) << text;

  RegionArray regions;
  regions.language_list = MakeArray<std::string>("a", "b");
  EXPECT_EQ(regions.ToString(), "[RegionArray:country_list=, language_list=[a, b]]");
}

// A record whose last field is secret: the separator before it stays.
struct HiddenLast : SerializeBase {
  int32_t shown = 1;
  std::string hidden = "h";
  static const FieldTable<HiddenLast>& Fields() {
    static const FieldTable<HiddenLast> t = [] {
      FieldTable<HiddenLast> f("HiddenLast");
      f.Field("shown", &HiddenLast::shown).Field("hidden", &HiddenLast::hidden, kSecretField);
      return f;
    }();
    return t;
  }
  std::string ToString() const override { return Fields().DebugText(*this); }
};

// A shown field writes its separator unless it is last in the table, so shown leaves ", " behind
// even though nothing follows it.
TEST(DebugTextTest, HiddenLastFieldLeavesItsSeparator) { EXPECT_EQ(HiddenLast().ToString(), "[HiddenLast:shown=1, ]"); }

TEST(DebugTextTest, GetPrintOfContainers) {
  StringMap map{{"k1", "v1"}, {"k2", "v2"}};
  EXPECT_EQ(SerializeBase::GetPrint(map), "[PrintData:data={k1:v1,k2:v2,}]");
  EXPECT_EQ(SerializeBase::GetPrint(std::vector<std::string>{"a", "b"}), "[PrintData:data=[a, b]]");
  EXPECT_EQ(SerializeBase::GetPrint(AccountType::Phone), "[PrintData:data=Phone]");
  EXPECT_EQ(SerializeBase::GetPrint(std::shared_ptr<ResultInfo>()), "[PrintData:data=]");
}

// ---------------------------------------------------------------------------------------------
// Lookups.

TEST(AccountTypeTest, WireNamesAndCodes) {
  EXPECT_EQ(GetInfo(AccountType::Phone), "mobile");
  EXPECT_EQ(GetInfo(AccountType::None), "none");
  EXPECT_EQ(GetInfo(AccountType::UnKnow), "unknow");
  EXPECT_EQ(GetCode(AccountType::GameCenter), 7);
  // None is a member whose value is -1, so it keeps that code; the cast 42 falls back to 0.
  EXPECT_EQ(GetCode(AccountType::None), -1);
  EXPECT_EQ(GetInfo(static_cast<AccountType>(42)), "");
  EXPECT_EQ(GetCode(static_cast<AccountType>(42)), 0);
}

TEST(ResultInfoTest, IoErrorProperty) {
  ResultInfo r(true, 200, "ok");
  EXPECT_FALSE(r.ioerror());
  r.set_ioerror(false);
  EXPECT_TRUE(r.success);
  r.set_ioerror(true);
  EXPECT_TRUE(r.ioerror());
  EXPECT_EQ(r.message, "Network error");
  auto io = ResultInfo::IoError();
  EXPECT_TRUE(io->ioerror());
  EXPECT_NE(io, ResultInfo::IoError());  // a new record each time
}

TEST(LoginInfoTest, ValidityAndBindings) {
  LoginInfo l;
  l.game_open_id = "o";
  l.access_token = "t";
  EXPECT_FALSE(l.IsValid());  // account_type -1
  l.account_type = 0;
  EXPECT_TRUE(l.IsValid());
  l.access_token.clear();
  EXPECT_FALSE(l.IsValid());

  EXPECT_EQ(l.GetUserInfo(), nullptr);
  EXPECT_FALSE(l.IsBindEmail());
  EXPECT_FALSE(l.IsBindSocial(AccountType::Google));

  l.UpdateSocialInfo(AccountType::Google, "g1", "a@g.com");
  l.UpdateSocialInfo(AccountType::Facebook, "f1", "");
  // A second update for Google must change the existing entry: three calls leave two entries, and
  // the open id is g2.
  l.UpdateSocialInfo(AccountType::Google, "g2", "b@g.com");
  ASSERT_EQ(l.data->user_social_list->size(), 2u);
  EXPECT_EQ(l.GetSocialInfo(AccountType::Google)->open_id, "g2");
  EXPECT_EQ(l.GetSocialInfo("Google"), nullptr);  // case-sensitive
  EXPECT_TRUE(l.IsBindSocial(AccountType::Facebook));

  auto user = std::make_shared<UserInfo>();
  user->phone_number = "13800000000";
  // data exists by now because UpdateSocialInfo created it; without those calls this would
  // dereference null.
  l.data->user_list = MakeArray<std::shared_ptr<UserInfo>>(user);
  EXPECT_TRUE(l.IsBindPhone());
  EXPECT_FALSE(l.IsBindEmail());
}

TEST_F(RecordsTest, RefreshUpdateTimeTakesServerSeconds) {
  SdkContext::Time()->Init("2000000000");
  clock_->Advance(5);
  LoginInfo l;
  l.RefreshUpdateTime();
  EXPECT_EQ(l.update_time(), 2000000005);
}

TEST(UserInfoTest, Avatars) {
  struct Case {
    const char* avatar;
    const char* id;
    bool has, builtin;
  };
  // The ids test both sides of the range 1 to 999. Blanks around a number are accepted, while
  // "99999999999" does not fit 32 bits and so is not built in, yet a non-empty id still counts as
  // having an avatar.
  const Case cases[] = {
      {"", "", false, false},     {"http://x/a.png", "", true, false}, {"", "0", true, false},   {"", "1", true, true},
      {"", "999", true, true},    {"", "1000", true, false},           {"", "abc", true, false}, {"", " 7 ", true, true},
      {"", "-5", true, false},    {"", "99999999999", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.avatar) + "|" + c.id);
    UserInfo u;
    u.avatar = c.avatar;
    u.avatar_id = c.id;
    EXPECT_EQ(u.HasAvatar(), c.has);
    EXPECT_EQ(u.IsBuildinAvatar(), c.builtin);
  }
}

TEST(QuestionInfoTest, PairsAndTheMissingText) {
  EXPECT_EQ(QuestionInfo::CreateQuestionList(nullptr), nullptr);
  EXPECT_EQ(QuestionInfo::CreateQuestionList(MakeArray<std::string>()), nullptr);
  // Five values form two pairs and a lone id, which fills its missing text with "Error".
  auto list = QuestionInfo::CreateQuestionList(MakeArray<std::string>("1", "a", "2", "b", "3"));
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[1]->quest_id, "2");
  EXPECT_EQ((*list)[1]->value, "b");
  EXPECT_EQ((*list)[2]->value, "Error");

  auto q = RecordJson::Parse<QuestionInfo>(R"({"success":true,"data":{"security_list":["1","q"],"user_security_list":null}})");
  EXPECT_EQ(q->GetQuestionList()->size(), 1u);
  EXPECT_EQ(q->GetAnswerList(), nullptr);
  EXPECT_EQ(QuestionInfo().GetQuestionList(), nullptr);
}

TEST(AvatarInfoTest, FirstAvatar) {
  auto a = RecordJson::Parse<AvatarInfo>(
      R"({"success":true,"data":{"user_avatar_list":[{"file_path":"p1","avatar_id":"11"},{"file_path":"p2"}]}})");
  EXPECT_EQ(a->GetAvatar()->file_path, "p1");
  EXPECT_EQ(AvatarInfo().GetAvatar(), nullptr);
}

TEST_F(RecordsTest, TranslateMapFirstTextWins) {
  RegionArray r;
  EXPECT_EQ(r.GetTranslateMap()->Count(), 0u);
  r.language_list = MakeArray<std::string>("a", "1", "b", "2", "a", "3");
  auto map = r.GetTranslateMap();
  ASSERT_EQ(map->Count(), 2u);
  EXPECT_EQ(*map->Find("a"), "1");
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GetTranslateMap Error: Duplicate key, key = a"));
  // Counted before the next map is built, since the key without a text below logs a warning of its
  // own.
  EXPECT_EQ(log().Count(engine::LogLevel::Warning), 1u);

  r.language_list = MakeArray<std::string>("x", "1", "dangling");
  map = r.GetTranslateMap();
  EXPECT_EQ(map->Count(), 1u);
  EXPECT_FALSE(map->ContainsKey("dangling"));
}

TEST_F(RecordsTest, VerifyInfoCountsOnTheMonotonicClock) {
  VerifyInfo v;
  EXPECT_EQ(v.account_type, AccountType::None);
  EXPECT_EQ(v.GetVerifyRemainSeconds(AccountType::Email), 0);
  // A new record's end is the earliest time: saturated, never overflowing.
  EXPECT_EQ(v.GetVerifyRemainSeconds(AccountType::None), INT32_MIN);

  v.SetInfo(AccountType::Phone, 60);
  EXPECT_EQ(v.GetVerifyRemainSeconds(AccountType::Phone), 60);
  EXPECT_EQ(v.GetVerifyRemainSeconds(AccountType::Email), 0);
  // 59,500 ms remain, and the division drops the half second.
  clock_->Advance(0.5);
  EXPECT_EQ(v.GetVerifyRemainSeconds(AccountType::Phone), 59);
  // Wall-clock jumps do not move the hold.
  clock_->utc_ticks += 3600LL * engine::Clock::kTicksPerSecond;
  EXPECT_EQ(v.GetVerifyRemainSeconds(AccountType::Phone), 59);
  clock_->Advance(62.0);  // 2.5 s past the end
  // The end lies 60 s after the start and 62.5 s have passed; -2,500 ms divided by 1000 is cut
  // toward zero to -2, not rounded down to -3.
  EXPECT_EQ(v.GetVerifyRemainSeconds(AccountType::Phone), -2);

  // The longest hold checks the 64-bit multiplication; in 32 bits the end time would be wrong.
  v.SetInfo(AccountType::Email, INT32_MAX);
  EXPECT_EQ(v.GetVerifyRemainSeconds(AccountType::Email), INT32_MAX);
  v.Clear();
  EXPECT_EQ(v.account_type, AccountType::None);
  // The end time is still far ahead here, so the 0 comes from the changed type alone.
  EXPECT_EQ(v.GetVerifyRemainSeconds(AccountType::Email), 0);
}

TEST(OpreateInfoTest, Defaults) {
  OpreateInfo o;
  EXPECT_EQ(o.account_type, AccountType::None);
  EXPECT_EQ(o.process, ProcessType::None);
  // A new operation already owns an empty social record, so its fields can be set directly.
  ASSERT_TRUE(o.social_info);
  EXPECT_TRUE(o.social_info->social_type.empty());
}

// ---------------------------------------------------------------------------------------------
// Serialization wrappers.

TEST(SerializationTest, DictionaryAsKeysAndValues) {
  auto map = std::make_shared<StringMap>(StringMap{{"b", "2"}, {"a", "1"}});
  Serialization<std::string, std::string> s(map);
  map->Set("c", "3");  // written from the dictionary as it is now
  EXPECT_EQ(RecordJson::Write(s), R"({"keys":["b","a","c"],"values":["2","1","3"]})");

  // Four keys meet three values, so z has no partner; x appears twice, first with 1 and then with
  // 3.
  auto read = RecordJson::Parse<Serialization<std::string, std::string>>(R"({"keys":["x","y","x","z"],"values":["1","2","3"]})");
  auto d = read->ToDictionary();
  ASSERT_EQ(d->Count(), 2u);  // the extra key is dropped; a repeated key takes its last value
  EXPECT_EQ(*d->Find("x"), "3");
  EXPECT_EQ(*d->Find("y"), "2");
  using Vars = Serialization<std::string, std::string>;
  // Without either array the result is an empty dictionary, not null.
  EXPECT_EQ(RecordJson::Parse<Vars>("{}")->ToDictionary()->Count(), 0u);

  Serialization<int32_t> list(MakeArray<int32_t>(1, 2));
  EXPECT_EQ(RecordJson::Write(list), R"({"target":[1,2]})");
  auto back = RecordJson::Parse<Serialization<int32_t>>(R"({"target":[3]})")->ToList();
  EXPECT_EQ(*back, std::vector<int32_t>{3});
}

TEST(DictionaryTest, KeepsOrderThroughReplaceAndRemove) {
  StringMap m;
  m.Set("a", "1");
  m.Set("b", "2");
  m.Set("c", "3");
  // Replacing a value keeps the key's place, so a stays first in the order checked below.
  m.Set("a", "9");
  EXPECT_TRUE(m.Remove("b"));
  EXPECT_FALSE(m.Remove("b"));
  // Adding after a removal checks that d goes to the end and that lookups of c still find its
  // value though b before it is gone.
  m.Set("d", "4");
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k + v);
  EXPECT_EQ(keys, (std::vector<std::string>{"a9", "c3", "d4"}));
  EXPECT_EQ(*m.Find("c"), "3");
  EXPECT_FALSE(m.TryAdd("c", "x"));
}

}  // namespace
}  // namespace com::zarn::sdk
