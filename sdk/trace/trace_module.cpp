// The tracing part's registrations: the log-service backend as an SDK module and the manager in
// the SDK entry's links. Both run from static initialisers, so this object must always be
// linked: the library's MODULE option names the anchor below as undefined.
#include "sdk/core/sdk_modules.h"
#include "sdk/trace/trace_manager.h"
#include "sdk/trace/zarn_trace_helper.h"

namespace com::zarn::sdk {

ZARN_SDK_MODULE(ZarnTraceHelper, 10);

namespace {
[[maybe_unused]] const bool kTraceLinked = TraceManager::Link();
}  // namespace

}  // namespace com::zarn::sdk

extern "C" void ovix_sdk_trace_module() {}
