#pragma once
// The usual base of a trace backend: it keeps the backend's column of the event map.
//
//   class MyTracer : public TraceBase, public HoldOnInitAttribute {
//    public:
//     explicit MyTracer(const engine::Ref<ZarnSDK>&) {}
//     std::string GetTraceName() override { return "mine"; }
//     void LogEvent(const std::string& key, const TraceParamsPtr& params) override {
//       TraceBase::LogEvent(key, params);
//       Send(GetValue(key), params);
//     }
//   };
//   ZARN_SDK_MODULE(MyTracer, 30);
#include <memory>
#include <string>

#include "sdk/core/define.h"
#include "sdk/trace/trace_interface.h"

namespace com::zarn::sdk {

class TraceBase : public ITraceInterface {
 public:
  static constexpr const char* TAG = Define::TAG_TRACE;

  std::string GetTraceName() override = 0;
  void OnSdkInited() override {}
  void SetTraceInfo(std::shared_ptr<StringMap> p_dic) override { trace_map_ = std::move(p_dic); }
  bool IsTracable(const std::string& p_key) override { return trace_map_ && trace_map_->ContainsKey(p_key); }
  // Writes the report line when verbose logging is on.
  void LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) override;
  // A plain LogEvent: amount and currency are dropped.
  void LogPurchaseEvent(const std::string& p_event_type, float p_amount, const std::string& p_currency,
                        const TraceParamsPtr& p_params) override;

  // This backend's name for the key, or "" when it has no map or no entry.
  const std::string& GetValue(const std::string& p_key) const;

 private:
  std::shared_ptr<StringMap> trace_map_;
};

}  // namespace com::zarn::sdk
