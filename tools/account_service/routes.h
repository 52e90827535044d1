#pragma once
// The service's routes, one feature file each. A feature file defines its Register function and
// adds one line to RegisterAllRoutes (routes.cpp).
#include <string>
#include <string_view>

#include "tools/account_service/account_service.h"

namespace account_service {

// The account service's own paths hang from "/ums/"; "task/" paths from the root.
inline std::string UmsPath(std::string_view api) { return "/ums/" + std::string(api); }
inline std::string RootPath(std::string_view api) { return "/" + std::string(api); }

// Geolocation endpoint and log-service address on this service.
inline constexpr const char* kLocationPath = "/geo/location";
inline constexpr const char* kLogPath = "/log/report";

void RegisterInitRoutes(RouteTable& table);  // "api/initpros" and the geolocation answer
void RegisterLogRoutes(RouteTable& table);   // the log service's GET
void RegisterAccountRoutes(RouteTable& table);  // codes, login, token login, registration, logout
void RegisterUpkeepRoutes(RouteTable& table);   // binds, passwords, questions, avatar, deletion, i18n, push

void RegisterAllRoutes(RouteTable& table);

}  // namespace account_service
