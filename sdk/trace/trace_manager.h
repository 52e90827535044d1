#pragma once
// The tracing manager behind `ZarnSDK::Tracer()`. It holds events until the SDK's backends, an
// event map and an open id are all there, then fans each one out to every backend whose column
// of the map knows the event's key.
//
//   auto tracer = ZarnSDK::Tracer();
//   tracer->SetConfig("key,zarn,firebase(android)\nlevel_up,level,LevelUp\n");
//   tracer->LogEvent("level_up", std::make_shared<TraceParams>(TraceParams{{"level", 3}}));
//
// The open id follows the account client: a successful login takes the cached login's game open
// id, a logout or a successful deletion empties it (events then wait until the next login or
// SetDeviceToOpenId). Main thread only.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/delegate.h"
#include "sdk/core/define.h"
#include "sdk/core/string_map.h"
#include "sdk/core/records.h"
#include "sdk/trace/trace_interface.h"

namespace com::zarn::sdk {

class ZarnTraceHelper;

class TraceManager : public ITraceManager, public std::enable_shared_from_this<TraceManager> {
 public:
  static constexpr const char* TAG = Define::TAG_TRACE;

  TraceManager(const TraceManager&) = delete;
  TraceManager& operator=(const TraceManager&) = delete;

  // The one manager, made on first use.
  static std::shared_ptr<TraceManager> Instance();
  // Forgets the manager (a fresh process; tests). The next Instance makes a new one.
  static void ResetInstance();
  // Installs the manager into the SDK entry's links (done once at load; idempotent).
  static bool Link();

  // Fired whenever OpenId changes.
  engine::Event<void()> OnOpenIdChanged;

  const std::string& OpenId() const override { return open_id_; }
  void SetOpenId(const std::string& p_open_id) override;
  void SetDeviceToOpenId() override;
  void SetZarnResidentParam(const std::string& p_key, const std::string& p_value) override;
  const std::vector<std::string>& Keys() const override { return keys_; }
  void SetConfig(const std::string& p_csv) override;
  void LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) override;
  void LogPurchaseEvent(const std::string& p_event_type, float p_amount, const std::string& p_currency,
                        const TraceParamsPtr& p_params) override;

  // Hands the runtime's location to the log-service backend.
  void UpdateLocationInfo();
  // Backends taken, a map applied and an open id set.
  bool IsSendable() const { return inst_inited_ && data_inited_ && !open_id_.empty(); }

  // The backends in module order (empty before the SDK's init ended).
  const std::vector<std::shared_ptr<ITraceInterface>>& backends() const { return inst_list_; }
  size_t waiting_count() const { return wait_list_.size(); }

 private:
  TraceManager() = default;
  static std::shared_ptr<TraceManager> Create();

  void Init();
  void SubscribeAccount();
  void OnLoginResult(const std::shared_ptr<ResultInfo>& p_info);
  void ApplyConfig(const std::string& p_csv);
  // The cached login's open id when the account client holds a valid login.
  void TakeCachedOpenId();
  // Null values become "" in the caller's dictionary; true when any was found.
  static bool CleanParams(const TraceParamsPtr& p_params);
  void Enqueue(TraceData p_data);
  void SendWaitList();
  void InternalLogEvent(const TraceData& p_data);

  std::vector<std::shared_ptr<ITraceInterface>> inst_list_;
  std::shared_ptr<ZarnTraceHelper> zarn_tracer_;
  bool inst_inited_ = false;
  bool data_inited_ = false;
  bool account_subscribed_ = false;
  std::deque<TraceData> wait_list_;
  // The waiting list is being sent.
  bool flushing_ = false;
  // An event map given before the SDK's init ended; applied by Init.
  std::string temp_cfg_;
  bool has_temp_cfg_ = false;
  // Resident parameters given before the log-service backend existed.
  StringMap zarn_resident_;
  std::string open_id_;
  std::vector<std::string> keys_;
};

}  // namespace com::zarn::sdk
