/*
 * Fills one route table by calling the four feature Register functions in turn.
 */
#include "tools/account_service/routes.h"

namespace account_service {

void RegisterAllRoutes(RouteTable& table) {
  RegisterInitRoutes(table);
  RegisterLogRoutes(table);
  RegisterAccountRoutes(table);
  RegisterUpkeepRoutes(table);
}

}  // namespace account_service
