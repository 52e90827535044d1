/*
 * Answers the client's start-up requests from the service's sample data: the init call, the
 * translation fetch and the geolocation lookup. RegisterInitRoutes ties each handler to GET and
 * its path, and the handlers take their data, options and clock from the ServiceContext. They
 * change nothing there, so calls need no particular order.
 */
#include "tools/account_service/routes.h"

namespace account_service {
namespace {

nlohmann::json RegionsJson(const SampleData& data) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : data.regions) list.push_back({{"idd", r.idd}, {"name", r.name}, {"iso2", r.iso2}, {"regex", r.regex}});
  return list;
}

// A flat list: key, text, key, text, ...
nlohmann::json TranslationsJson(const Translations& translations) {
  // Starting from an explicit array makes an empty input give [] instead of null. Two translations
  // give four elements.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [key, text] : translations) {
    list.push_back(key);
    list.push_back(text);
  }
  return list;
}

// GET api/initpros: appid, platform, language, region, gui. Translations come only with gui=1.
Reply Init(const Request& req, ServiceContext& ctx) {
  auto appid = req.Field("appid");
  // A missing appid and an empty one are refused alike.
  if (!appid || appid->empty()) return Reply::Result(false, 400, "appid is required");
  // With no appId configured, every non-empty appid is accepted.
  if (!ctx.options().appId.empty() && *appid != ctx.options().appId) return Reply::Result(false, 403, "unknown appid");
  const SampleData& data = ctx.data();
  // Only the exact text "1" counts; a missing field is treated as "0".
  const bool gui = req.Field("gui").value_or("0") == "1";
  nlohmann::json languages =
      gui ? TranslationsJson(data.TranslationsFor(req.Field("language").value_or(""))) : nlohmann::json::array();
  // language_list is present even without gui=1, then as an empty array. The time is sent as a
  // string of seconds.
  return Reply::Json({
      {"success", true},
      {"error", 200},
      {"message", ""},
      {"random", ctx.options().verboseDeviceId},
      {"time", std::to_string(ctx.ServerSeconds())},
      {"data", {{"country_list", RegionsJson(data)}, {"language_list", languages}}},
  });
}

// GET api/getI18nDatas: language. The translations of that language (or the default one) and
// the regions.
Reply I18nDatas(const Request& req, ServiceContext& ctx) {
  const SampleData& data = ctx.data();
  return Reply::Json({
      {"success", true},
      {"error", 200},
      {"message", ""},
      {"data", {{"country_list", RegionsJson(data)}, {"language_list", TranslationsJson(data.TranslationsFor(req.Field("language").value_or("")))}}},
  });
}

// The answer is a bare object, without the success, error and data fields of the other two.
Reply Geolocation(const Request&, ServiceContext& ctx) {
  const auto& l = ctx.data().location;
  return Reply::Json({{"ip", l.ip}, {"country_code", l.country_code}, {"country", l.country}, {"state", l.state}, {"city", l.city}});
}

}  // namespace

void RegisterInitRoutes(RouteTable& table) {
  table.Add("GET", UmsPath("api/initpros"), Init);
  table.Add("GET", UmsPath("api/getI18nDatas"), I18nDatas);
  table.Add("GET", kLocationPath, Geolocation);
}

}  // namespace account_service
