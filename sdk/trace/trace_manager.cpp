/*
 * Holds game events back until the backends are taken, an event map is applied and an open id is
 * set, then passes them in order to the backends that trace their key. Init takes the backends
 * from the SDK, follows the account client, applies a map given early and picks up a cached login.
 * SetConfig, SetOpenId and Enqueue end in SendWaitList, so whichever condition is met last
 * releases the queue. ApplyConfig turns the comma-separated text into one key-to-name map per
 * matched column. The callbacks hold weak pointers, so a subscription does not keep a dropped
 * manager alive.
 */
#include "sdk/trace/trace_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "engine/log.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/client_helper.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/trace/zarn_trace_helper.h"

namespace com::zarn::sdk {
namespace {

// Built on the first call, so it does not depend on the order in which other files' static objects
// are initialised.
std::shared_ptr<TraceManager>& Slot() {
  static std::shared_ptr<TraceManager> slot;
  return slot;
}

// Changes the letters A to Z and leaves other bytes alone, whatever the locale: "FireBase" becomes
// "firebase". `out` is overwritten, so one buffer can serve many cells.
void AsciiLower(std::string_view in, std::string& out) {
  out.assign(in);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Splits a line at every ','; no quoting, escaping or trimming.
void SplitCells(std::string_view line, std::vector<std::string_view>& cells) {
  // A line with n commas gives n + 1 cells, and an empty line gives one empty cell, so cells[0]
  // exists after the call. The cells are views into the line's text and must not outlive it.
  cells.clear();
  size_t start = 0;
  for (;;) {
    size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      cells.push_back(line.substr(start));
      return;
    }
    cells.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
}

// The next line of `text` from `pos` (which moves past its end); "\r\n" counts as one line end.
// False once the text is used up.
bool NextLine(std::string_view text, size_t& pos, std::string_view& line) {
  // `pos` equal to the size still yields a line: "a\n" gives "a" and then "". Setting `pos` to
  // size + 1 after the last line is what ends the loop.
  if (pos > text.size()) return false;
  size_t nl = text.find('\n', pos);
  if (nl == std::string_view::npos) {
    line = text.substr(pos);
    pos = text.size() + 1;
    return true;
  }
  line = text.substr(pos, nl - pos);
  // A '\r' is dropped just before a '\n'; at the end of a last line without '\n' it stays part of
  // the text.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = nl + 1;
  return true;
}

}  // namespace

// ---- instance ----

std::shared_ptr<TraceManager> TraceManager::Instance() {
  auto& slot = Slot();
  if (!slot) slot = Create();
  return slot;
}

// Callers that still hold the old pointer keep that manager alive. Once it is gone, its
// subscriptions find an expired weak pointer and do nothing.
void TraceManager::ResetInstance() { Slot().reset(); }

std::shared_ptr<TraceManager> TraceManager::Create() {
  // The shared_ptr must own the object before Init runs, because SubscribeAccount relies on
  // weak_from_this. The private constructor rules out make_shared.
  std::shared_ptr<TraceManager> m(new TraceManager());
  if (ZarnSDK::IsInited()) {
    m->Init();
  } else {
    std::weak_ptr<TraceManager> weak = m;
    // The bool is ignored: Init runs whatever outcome the event reports.
    ZarnSDK::OnInited += [weak](bool) {
      if (auto self = weak.lock()) self->Init();
    };
  }
  return m;
}

bool TraceManager::Link() {
  static const bool linked = [] {
    auto& links = ZarnSDK::Links();
    links.Tracer = []() -> std::shared_ptr<ITraceManager> { return Instance(); };
    links.UpdateLocaltionInfo = [](ITraceManager& p_tracer) {
      // A tracer of another class is skipped, since the interface has no such method.
      if (auto* m = dynamic_cast<TraceManager*>(&p_tracer)) m->UpdateLocationInfo();
    };
    return true;
  }();
  return linked;
}

// ---- initialisation ----

void TraceManager::Init() {
  if (inst_inited_) return;
  // Set before the work, so a nested call returns at once and a SetConfig made by a backend from
  // OnSdkInited is applied directly instead of being held.
  inst_inited_ = true;
  inst_list_.clear();
  if (auto list = ZarnSDK::GetInterfaceInstance<ITraceInterface>()) inst_list_ = std::move(*list);

  for (const auto& backend : inst_list_) {
    if (!backend) continue;
    if (backend->GetTraceName() == ZarnTraceHelper::TRACE_NAME) {
      if (auto zarn = std::dynamic_pointer_cast<ZarnTraceHelper>(backend)) {
        zarn_tracer_ = zarn;
        // Parameters collected early are handed over before this backend's OnSdkInited; from here
        // on SetZarnResidentParam goes straight to it.
        for (const auto& [key, value] : zarn_resident_) zarn_tracer_->SetResidentParam(key, value);
        zarn_resident_.Clear();
      }
    }
    backend->OnSdkInited();
  }

  SubscribeAccount();

  if (has_temp_cfg_) {
    std::string cfg = std::move(temp_cfg_);
    temp_cfg_.clear();
    has_temp_cfg_ = false;
    SetConfig(cfg);
  }
  // The backends and a map given early are in place by now, so a valid cached login can release
  // events logged before the init.
  TakeCachedOpenId();
}

void TraceManager::SubscribeAccount() {
  if (account_subscribed_) return;
  auto user = ZarnSDK::User();
  if (!user) return;
  account_subscribed_ = true;
  std::weak_ptr<TraceManager> weak = weak_from_this();
  user->OnLoginResult += [weak](const std::shared_ptr<ResultInfo>& p_info) {
    if (auto self = weak.lock()) self->OnLoginResult(p_info);
  };
  // A logout empties the id unconditionally, while a deletion does so only on success.
  user->OnLogoutResult += [weak]() {
    if (auto self = weak.lock()) self->SetOpenId("");
  };
  user->OnDeleteResult += [weak](const std::shared_ptr<ResultInfo>& p_info) {
    if (!p_info || !p_info->success) return;
    if (auto self = weak.lock()) self->SetOpenId("");
  };
}

void TraceManager::OnLoginResult(const std::shared_ptr<ResultInfo>& p_info) {
  // Success alone is not enough: the id comes from the cached login, which must also be valid.
  if (p_info && p_info->success) TakeCachedOpenId();
}

void TraceManager::TakeCachedOpenId() {
  auto user = ZarnSDK::User();
  if (!user) return;
  auto login = user->GetLoginInfo();
  if (login && login->IsValid()) SetOpenId(login->game_open_id);
}

// ---- open id and resident parameters ----

void TraceManager::SetOpenId(const std::string& p_open_id) {
  if (p_open_id == open_id_) return;
  // Stored before the handlers run, so they read the new id. An event logged by a handler drains
  // the queue itself, with the older events ahead of it.
  open_id_ = p_open_id;
  OnOpenIdChanged.Invoke();
  SendWaitList();
}

void TraceManager::SetDeviceToOpenId() { SetOpenId(ClientHelper::GetDeviceId()); }

void TraceManager::SetZarnResidentParam(const std::string& p_key, const std::string& p_value) {
  if (p_value.empty()) return;
  if (zarn_tracer_)
    zarn_tracer_->SetResidentParam(p_key, p_value);
  else
    zarn_resident_.Set(p_key, p_value);
}

void TraceManager::UpdateLocationInfo() {
  if (zarn_tracer_) zarn_tracer_->UpdateLocaltionInfo();
}

// ---- event map ----

void TraceManager::SetConfig(const std::string& p_csv) {
  // A refused text leaves the current map, the keys and a held map as they were.
  if (p_csv.empty()) {
    engine::Log::Error(std::string(TAG) + ".SetTraceInfo error: p_csv is nil or empty!");
    return;
  }
  if (!inst_inited_) {
    // A later map given before Init replaces the earlier one; Keys does not change until it is
    // applied.
    temp_cfg_ = p_csv;
    has_temp_cfg_ = true;
    return;
  }
  ApplyConfig(p_csv);
  SendWaitList();
}

// Matches header cells to backends, fills one map per matched column, then hands the maps over.
// For "key,firebase,adjust\nlogin,,adj_login" the keys are {"login"}, firebase gets an empty map
// and adjust gets login to adj_login. A backend without a column gets no SetTraceInfo call.
void TraceManager::ApplyConfig(const std::string& p_csv) {
  const std::string_view text(p_csv);
  size_t pos = 0;
  std::string_view line;
  std::vector<std::string_view> cells;

  // The header: which backend owns which column.
  struct Column {
    size_t index;
    std::shared_ptr<ITraceInterface> backend;
    std::shared_ptr<StringMap> map;
  };
  std::vector<Column> columns;
  NextLine(text, pos, line);
  SplitCells(line, cells);
  std::vector<std::string> names;
  names.reserve(inst_list_.size());
  for (const auto& b : inst_list_) names.push_back(b ? b->GetTraceName() : std::string());
  const std::string mark = Define::TEACE_MARK;
  std::string cell;
  for (size_t c = 1; c < cells.size(); ++c) {
    AsciiLower(cells[c], cell);
    for (size_t b = 0; b < inst_list_.size(); ++b) {
      if (!inst_list_[b]) continue;
      const std::string& name = names[b];
      // The cell must be exactly the name followed by the mark; comparing the sizes first rejects
      // longer cells.
      const bool marked = cell.size() == name.size() + mark.size() && cell.compare(0, name.size(), name) == 0 &&
                          cell.compare(name.size(), std::string::npos, mark) == 0;
      if (cell == name || marked) {
        columns.push_back({c, inst_list_[b], std::make_shared<StringMap>()});
        break;
      }
    }
  }

  // The events; every map is sized for all of them at once.
  const std::string_view rest = pos < text.size() ? text.substr(pos) : std::string_view();
  // Newlines plus one is an upper bound on the remaining lines: "a,b\n" counts 2, the second being
  // the empty last line.
  const size_t events = static_cast<size_t>(std::count(rest.begin(), rest.end(), '\n')) + 1;
  for (auto& col : columns) col.map->Reserve(events);
  std::vector<std::string> keys;
  keys.reserve(events);
  while (NextLine(text, pos, line)) {
    SplitCells(line, cells);
    // Empty and repeated keys are listed too, but an empty key enters no map, and a repeated one
    // keeps its last non-empty name per column.
    keys.emplace_back(cells[0]);
    if (cells[0].empty()) continue;
    for (auto& col : columns) {
      if (col.index >= cells.size() || cells[col.index].empty()) continue;
      col.map->Set(keys.back(), std::string(cells[col.index]));
    }
  }
  keys_ = std::move(keys);

  // Maps go out in column order, so a backend named twice receives the later column's map last.
  for (auto& col : columns) {
    const std::string name = col.backend->GetTraceName();
    engine::Log::Info(fmt::format("{0}.SetTraceInfo: {1}, len = {2}", TAG, name, col.map->Count()));
    col.backend->SetTraceInfo(std::move(col.map));
  }
  // Set after the hand-over, so during the first map an event logged from SetTraceInfo waits.
  data_inited_ = true;
  temp_cfg_.clear();
  has_temp_cfg_ = false;
}

// ---- events ----

bool TraceManager::CleanParams(const TraceParamsPtr& p_params) {
  if (!p_params) return false;
  bool found = false;
  // Set replaces a value in place, so the order of the keys stays.
  std::vector<std::string> nulls;
  // Keys are collected first so the dictionary is not changed while it is being iterated.
  for (const auto& [key, value] : *p_params)
    if (value.IsNull()) nulls.push_back(key);
  for (const auto& key : nulls) {
    engine::Log::Warning("Null value:" + key);
    p_params->Set(key, TraceValue(std::string()));
    found = true;
  }
  return found;
}

void TraceManager::LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) {
  if (CleanParams(p_params)) engine::Log::Warning("Null found in passed in parameter when LogEvent.");
  engine::Log::Info(std::string(TAG) + ".LogEvent:" + p_event_type);
  Enqueue(TraceData{p_event_type, p_params, -1.0f, std::string()});
}

void TraceManager::LogPurchaseEvent(const std::string& p_event_type, float p_amount, const std::string& p_currency,
                                    const TraceParamsPtr& p_params) {
  if (CleanParams(p_params)) engine::Log::Warning("Null found in passed in parameter when LogPurchaseEvent.");
  engine::Log::Info(std::string(TAG) + ".LogPurchaseEvent:" + p_event_type);
  Enqueue(TraceData{p_event_type, p_params, p_amount, p_currency});
}

void TraceManager::Enqueue(TraceData p_data) {
  // A new event never overtakes waiting ones (an OnOpenIdChanged handler may log before the
  // waiting list goes out, and a backend may log while it is being sent).
  if (IsSendable() && !flushing_ && wait_list_.empty()) {
    InternalLogEvent(p_data);
    return;
  }
  // During a flush the SendWaitList call returns at once, and the loop already running picks this
  // event up.
  wait_list_.push_back(std::move(p_data));
  SendWaitList();
}

void TraceManager::SendWaitList() {
  if (flushing_ || !IsSendable()) return;
  flushing_ = true;
  // The destructor clears the flag even if a backend throws; a flag left set would block later
  // sending.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{flushing_};
  // A backend may change the open id meanwhile; what is left then waits for the next change.
  while (!wait_list_.empty() && IsSendable()) {
    // Removed from the queue before a backend sees it, so nothing the call does can send it twice.
    TraceData data = std::move(wait_list_.front());
    wait_list_.pop_front();
    InternalLogEvent(data);
  }
}

void TraceManager::InternalLogEvent(const TraceData& p_data) {
  if (ZarnSDK::IsVerboseLog()) engine::Log::Info(fmt::format("{0}.InternalLogEvent:{1}", TAG, p_data.event_type));
  for (const auto& backend : inst_list_) {
    // An event that no backend traces is dropped here, not queued again.
    if (!backend || !backend->IsTracable(p_data.event_type)) continue;
    if (p_data.amount >= 0)
      backend->LogPurchaseEvent(p_data.event_type, p_data.amount, p_data.currency, p_data.event_params);
    else
      backend->LogEvent(p_data.event_type, p_data.event_params);
  }
}

}  // namespace com::zarn::sdk
