/*
 * Checks the JSON the init, translation, geolocation and log routes send to a client, field by
 * field. Each test starts its own service, since several need special options, and then sends real
 * requests through the fixture. Init tests share a helper that returns the parsed body; the log
 * test also looks at the request the service recorded.
 */
#include <map>
#include <chrono>

#include "tools/account_service/routes.h"
#include "tools/testing/service_test_support.h"

namespace account_service {
namespace {

using engine::WebRequest;
using Result = WebRequest::Result;
using nlohmann::json;

class InitRoutesTest : public test_support::ServiceTest {
 protected:
  // The query is appended as given, so callers escape it themselves. A refusal from the init route
  // also passes the check here, because it arrives with a successful HTTP status and shows only in
  // the body. StartService must have run before.
  json Init(const std::string& query) {
    auto req = Get(service->UmsUrl() + "api/initpros?" + query);
    EXPECT_EQ(req->result(), Result::Success) << req->error();
    return json::parse(req->text());
  }
};

TEST_F(InitRoutesTest, InitAnswerCarriesRegionsTranslationsTimeAndTheVerboseDevice) {
  Options o;
  o.verboseDeviceId = "device-42";
  o.serverTimeOffset = 3600;
  StartService(o);
  json a = Init("appid=demo&platform=android&language=fr&region=FR&gui=1&rand=1");
  EXPECT_EQ(a["success"], true);
  EXPECT_EQ(a["error"], 200);
  EXPECT_EQ(a["message"], "");
  EXPECT_EQ(a["random"], "device-42");

  ASSERT_TRUE(a["time"].is_string());
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The server time is the host clock plus the offset of 3600 seconds. The clock is read after the
  // answer came, so a tolerance of 5 seconds covers the delay.
  EXPECT_NEAR(static_cast<double>(std::stoll(a["time"].get<std::string>())), static_cast<double>(now + 3600), 5.0);

  const json& regions = a["data"]["country_list"];
  ASSERT_TRUE(regions.is_array());
  ASSERT_GE(regions.size(), 5u);
  bool us = false;
  for (const auto& r : regions) {
    EXPECT_TRUE(r["idd"].is_number_integer());
    EXPECT_EQ(r["iso2"].get<std::string>().size(), 2u);
    EXPECT_TRUE(r["name"].is_string() && r["regex"].is_string());
    // The flag is set only by the US entry, so it stays false both when that entry is missing and
    // when its code or name is wrong.
    if (r["iso2"] == "US") us = r["idd"] == 1 && r["name"] == "United States";
  }
  EXPECT_TRUE(us);

  const json& langs = a["data"]["language_list"];
  ASSERT_TRUE(langs.is_array());
  ASSERT_FALSE(langs.empty());
  // The list alternates key and text, so an odd length would mean a key without its text.
  EXPECT_EQ(langs.size() % 2, 0u);
  bool login = false;
  // Steps by two so that "TxLogin" is looked for only where keys stand, and its French text right
  // behind it.
  for (size_t i = 0; i + 1 < langs.size(); i += 2) login = login || (langs[i] == "TxLogin" && langs[i + 1] == "Se connecter");
  EXPECT_TRUE(login);
}

TEST_F(InitRoutesTest, TranslationsComeOnlyWithGuiAndFallBackToEnglish) {
  StartService();
  EXPECT_TRUE(Init("appid=demo&language=fr&gui=0")["data"]["language_list"].empty());
  // Leaving gui out has the same effect as gui=0.
  EXPECT_TRUE(Init("appid=demo&language=fr")["data"]["language_list"].empty());
  // "xx" has no translations, so the English ones come back; the first pair is the login key and
  // its text.
  json other = Init("appid=demo&language=xx&gui=1")["data"]["language_list"];
  ASSERT_GE(other.size(), 2u);
  EXPECT_EQ(other[0], "TxLogin");
  EXPECT_EQ(other[1], "Log in");
  // Without a verbose device in the options the field is still there, but empty.
  EXPECT_EQ(Init("appid=demo")["random"], "");
}

TEST_F(InitRoutesTest, TranslationFetchAnswersEveryShownKeyAndEveryStatusTheServiceSends) {
  StartService();
  auto req = Get(service->UmsUrl() + "api/getI18nDatas?language=fr&rand=1");
  ASSERT_EQ(req->result(), Result::Success) << req->error();
  json a = json::parse(req->text());
  EXPECT_EQ(a["success"], true);
  EXPECT_FALSE(a["data"]["country_list"].empty());
  std::map<std::string, std::string> texts;
  const json& langs = a["data"]["language_list"];
  // Turns the flat list into a map: elements 0 and 1 form the first entry, 2 and 3 the next.
  for (size_t i = 0; i + 1 < langs.size(); i += 2) texts[langs[i].get<std::string>()] = langs[i + 1].get<std::string>();
  EXPECT_EQ(texts["TxCancel"], "Annuler");
  // Indexing the map adds an empty string for an unknown key, so one check catches both a missing
  // translation and a blank one.
  for (const char* key : {"Err400", "Err401", "Err403", "Err404", "Err405", "Err407", "Err408", "Err413", "Err500", "TxSure", "TxCancel",
                          "TxTips", "TxBusy", "TxNetworkErr", "TxSysErr", "TxNotLogin"})
    EXPECT_FALSE(texts[key].empty()) << key;
  // A language tag with a region must also lead to the English texts; index 1 is the text of the
  // first pair.
  auto en = Get(service->UmsUrl() + "api/getI18nDatas?language=en-US");
  EXPECT_EQ(json::parse(en->text())["data"]["language_list"][1], "Log in");
}

TEST_F(InitRoutesTest, InitRefusesAMissingOrForeignAppId) {
  Options o;
  o.appId = "game-1";
  StartService(o);
  // The service accepts a single appid, but a request without one is answered with 400 and not
  // with the 403 of a foreign one.
  json missing = Init("platform=android");
  EXPECT_EQ(missing["success"], false);
  EXPECT_EQ(missing["error"], 400);
  json foreign = Init("appid=game-2");
  EXPECT_EQ(foreign["success"], false);
  EXPECT_EQ(foreign["error"], 403);
  EXPECT_EQ(Init("appid=game-1")["success"], true);
}

TEST_F(InitRoutesTest, GeolocationNamesACountryOfTheRegionList) {
  StartService();
  auto req = Get(service->BaseUrl() + kLocationPath);
  ASSERT_EQ(req->result(), Result::Success) << req->error();
  json l = json::parse(req->text());
  for (const char* key : {"ip", "country_code", "country", "state", "city"}) EXPECT_TRUE(l[key].is_string()) << key;
  bool listed = false;
  // The location must name its country exactly as the region list does, or a client could not find
  // it there.
  for (const auto& r : SampleData::Demo().regions) listed = listed || r.name == l["country"];
  EXPECT_TRUE(listed) << l.dump();
}

TEST_F(InitRoutesTest, LogServiceTakesEventsAndRefusesNamelessOnes) {
  StartService();
  auto ok = Get(service->BaseUrl() + kLogPath + "?event=login&ts=1700000000&level=3&language=en");
  // Only the result is checked, as the client has no use for the body of this answer.
  EXPECT_EQ(ok->result(), Result::Success);
  auto seen = service->Requests().back();
  EXPECT_EQ(seen.path, kLogPath);
  EXPECT_EQ(seen.Field("event"), "login");
  EXPECT_EQ(seen.Field("level"), "3");
  auto nameless = Get(service->BaseUrl() + kLogPath + "?ts=1");
  // Unlike the init route, this one passes 400 as the HTTP status too, so the client itself
  // reports an error.
  EXPECT_EQ(nameless->result(), Result::ProtocolError);
  EXPECT_EQ(nameless->responseCode(), 400);
}

}  // namespace
}  // namespace account_service
