#include "tools/account_service/routes.h"

namespace account_service {
namespace {

// GET with "event", "ts" and the event's and device's parameters; the client reads no body.
Reply Report(const Request& req, ServiceContext&) {
  auto event = req.Field("event");
  if (!event || event->empty()) return Reply::Result(false, 400, "event is required", 400);
  return Reply::Result(true, 200, "");
}

}  // namespace

void RegisterLogRoutes(RouteTable& table) { table.Add("GET", kLogPath, Report); }

}  // namespace account_service
