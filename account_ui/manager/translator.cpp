/*
 * Turns the comma-separated table into a key-to-text map for one language and answers look-ups
 * from it. Instance builds the shared translator on the first call and keeps it in a single slot
 * until ResetInstance empties that slot. The column is chosen once, in the constructor, so a later
 * change of language does not reach an existing translator.
 */
#include "account_ui/manager/translator.h"

#include <vector>

#include "engine/assets/assets.h"
#include "engine/log.h"
#include "sdk/core/client_helper.h"
#include "shell/resources/resource_manager.h"

namespace com::zarn::sdk {

namespace {

std::shared_ptr<ITranslator>& Slot() {
  static std::shared_ptr<ITranslator> instance;
  return instance;
}

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Keeps empty fields: "a,,b" gives three parts and "" gives one empty part. The parts are views
// into s, so its text must outlive them.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

}  // namespace

std::shared_ptr<ITranslator> LocalTranslate::Instance() {
  auto& slot = Slot();
  if (!slot) {
    std::string table;
    auto asset = ResourceManager::Load<engine::TextAsset>(RESOURCE);
    // When the resource is missing, the table stays empty and every look-up falls back to the
    // default or the bracketed key.
    if (auto a = asset.Get()) table = a->text();
    slot = std::make_shared<LocalTranslate>(table, ClientHelper::GetLanguage());
  }
  return slot;
}

void LocalTranslate::ResetInstance() { Slot().reset(); }

int LocalTranslate::ColumnOf(const std::string& p_language) {
  std::string lang = AsciiLower(p_language);
  auto parts = Split(lang, '-');
  // Drops the script part: "zh-hant-tw" becomes "zh-tw" and gives column 2, while a bare "zh"
  // falls through to 3.
  if (parts.size() > 2) lang = std::string(parts.front()) + "-" + std::string(parts.back());
  if (lang == "zh-cn") return 1;
  if (lang == "zh-tw") return 2;
  return 3;
}

LocalTranslate::LocalTranslate(std::string_view table, const std::string& p_language) {
  if (table.starts_with("\xEF\xBB\xBF")) table.remove_prefix(3);
  const size_t column = static_cast<size_t>(ColumnOf(p_language));
  for (std::string_view row : Split(table, '\n')) {
    if (row.ends_with('\r')) row.remove_suffix(1);  // CR LF; a lone CR elsewhere stays text
    auto cells = Split(row, ',');
    // Column 3 needs four cells, so "Short,a,b" is skipped for English yet kept for zh-cn.
    if (cells.empty() || cells[0].empty() || cells.size() <= column || cells[column].empty()) continue;
    std::string key(cells[0]);
    // emplace leaves an existing entry alone, so the first row of a repeated key wins.
    if (!translate_.emplace(key, std::string(cells[column])).second)
      engine::Log::Warning("ZarnSDK.GUI.LocalTranslate Error: Duplicate key, key = " + key);
  }
}

std::string LocalTranslate::GetText(const std::string& p_key, const std::optional<std::string>& p_def) {
  auto it = translate_.find(p_key);
  return Resolve(it == translate_.end() ? nullptr : &it->second, p_key, p_def);
}

}  // namespace com::zarn::sdk
