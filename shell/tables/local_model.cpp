#include "shell/tables/local_model.h"

#include <fmt/format.h>

#include "engine/log.h"
#include "engine/prefs/player_prefs.h"
#include "shell/resources/resource_manager.h"

namespace TableTool::detail {

const std::vector<uint8_t>* FetchTable(const std::string& filename, const std::string& path, const Loader& loader,
                                       std::shared_ptr<engine::TextAsset>& holder) {
  engine::PlayerPrefs::SetString(fmt::format("{0}.bytes", filename), "");
  engine::Ref<engine::TextAsset> asset = loader ? loader(path) : ResourceManager::Load<engine::TextAsset>(path);
  holder = asset.alive() ? asset.Get() : nullptr;
  return holder ? &holder->bytes() : nullptr;
}

void ReportLoadError(const std::string& filename, const std::string& what, int index, int count, size_t bytes) {
  engine::Log::Error(fmt::format("{0}({2}-{3}-{4}):{1}", filename, what, index, count, bytes));
}

int32_t BigEndianCount(std::span<const uint8_t> raws) {
  if (raws.size() < 4) throw TableError("a table file needs 4 bytes for its record count");
  const uint32_t u = uint32_t{raws[0]} << 24 | uint32_t{raws[1]} << 16 | uint32_t{raws[2]} << 8 | raws[3];
  return static_cast<int32_t>(u);
}

}  // namespace TableTool::detail
