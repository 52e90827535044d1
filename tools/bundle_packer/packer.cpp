/*
 * Packs every source into a bundle of its own and writes the index files that go with them. Pack
 * first gathers the sources, then checks names, collisions, dependencies and cycles, and only then
 * creates output, so those refusals leave the output folder untouched. A source that cannot be
 * read fails later, while bundles are being written. The order of the sources decides the order of
 * the locator lines, the manifest and fileinfo.txt, whose records are matched by position.
 */
#include "tools/bundle_packer/packer.h"

#include <openssl/sha.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/bundles/asset_bundle.h"
#include "shell/resources/ovix_sprite_atlas.h"
#include "shell/resources/resource_locator.h"

namespace packer {
namespace {

bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw PackError("cannot read " + p.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw PackError("cannot write " + p.string());
}

// Backslashes are refused outright, so the split into parts has only '/' to deal with. Whole parts
// are compared: "a/../b" is refused while "a..b" passes.
void CheckSafe(const std::string& source) {
  if (source.empty() || source.front() == '/' || source.find('\\') != std::string::npos ||
      source.find('\0') != std::string::npos || source.find("://") != std::string::npos)
    throw PackError("unsafe source name: " + source);
  for (const auto& part : std::filesystem::path(source))
    if (part == "..") throw PackError("unsafe source name: " + source);
}

const char* kAssetRoot = "assets/resources/";

}  // namespace

// "all", "resident" and "dependencies" may be left out and default to false or empty. An entry
// without "source" throws the JSON library's exception, not PackError.
PackList PackList::Parse(const std::string& json) {
  auto j = nlohmann::json::parse(json);
  PackList list;
  list.all = j.value("all", false);
  if (j.contains("bundles"))
    for (const auto& b : j.at("bundles")) {
      SourceSpec s;
      s.source = b.at("source").get<std::string>();
      s.resident = b.value("resident", false);
      if (b.contains("dependencies")) s.dependencies = b.at("dependencies").get<std::vector<std::string>>();
      list.bundles.push_back(std::move(s));
    }
  return list;
}

// Drops the five characters of ".json" for these three containers only; a plain "x.json" keeps its
// name.
std::string LocatorPath(const std::string& source) {
  for (const char* suffix : {".prefab.json", ".asset.json", ".spriteatlas.json"})
    if (EndsWith(source, suffix)) return source.substr(0, source.size() - 5);
  return source;
}

std::string BundleName(const std::string& locatorPath) { return ResourceLocator::ToBundleName(locatorPath); }

// The container suffixes are matched with their exact case, but ".PNG" counts as a texture too.
// Anything unrecognised, plain ".json" included, is "text".
std::string TagOf(const std::string& source) {
  if (EndsWith(source, ".prefab.json")) return "template";
  if (EndsWith(source, ".asset.json")) return "data";
  if (EndsWith(source, ".spriteatlas.json")) return "atlas";
  if (EndsWith(Ovix::ToLowerAscii(source), ".png")) return "texture";
  return "text";
}

PackResult Pack(const std::filesystem::path& resources, const PackList& list, const std::filesystem::path& out) {
  // Gather the sources: listed ones first, then (with "all") every other file.
  std::vector<SourceSpec> sources = list.bundles;
  // Keeps "all" from adding a listed file a second time, which would lose its flags to a duplicate
  // error.
  std::set<std::string> listed;
  for (const auto& s : sources) listed.insert(s.source);
  if (list.all) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(resources))
      if (e.is_regular_file()) found.push_back(std::filesystem::relative(e.path(), resources).generic_string());
    // Directory iteration has no defined order; sorting makes the output the same from run to run.
    std::sort(found.begin(), found.end());
    for (const auto& f : found)
      if (!listed.count(f)) sources.push_back({f, false, {}});
  }
  // Holds pointers into sources, so that vector must not grow from here on.
  std::map<std::string, const SourceSpec*> bySource;
  std::map<std::string, std::string> bundleOwner;
  for (const auto& s : sources) {
    CheckSafe(s.source);
    if (!bySource.emplace(s.source, &s).second) throw PackError("source listed twice: " + s.source);
    std::string name = BundleName(LocatorPath(s.source));
    if (name == "locators.ab") throw PackError("a source may not be named like the locator bundle: " + s.source);
    // Bundle names drop the extension and the case, so different files can meet: "x.bytes" and
    // "X.txt" both become "x.ab".
    if (auto [it, fresh] = bundleOwner.emplace(name, s.source); !fresh)
      throw PackError("sources " + it->second + " and " + s.source + " share the bundle " + name);
  }
  // Done before the walk below, which looks up each dependency with at() and relies on finding it.
  for (const auto& s : sources)
    for (const auto& d : s.dependencies)
      if (!bySource.count(d)) throw PackError(s.source + " depends on an unknown source " + d);

  // Dependencies, direct or not, with cycles refused.
  std::map<std::string, std::vector<std::string>> closure;
  std::map<std::string, int> mark;  // 1 visiting, 2 done
  std::vector<std::string> stack;
  // Depth-first walk that fills closure with bundle names, without duplicates: each direct
  // dependency, followed by that one's own closure. With a on b and b on c, a gets b.ab, c.ab.
  std::function<void(const std::string&)> visit = [&](const std::string& src) {
    if (mark[src] == 2) return;
    if (mark[src] == 1) {
      std::string cycle;
      // A source marked 1 is still on the stack, so the search finds it, and the message shows the
      // loop only, as in "a -> b -> c -> a".
      auto from = std::find(stack.begin(), stack.end(), src);
      for (auto it = from; it != stack.end(); ++it) cycle += *it + " -> ";
      throw PackError("dependency cycle: " + cycle + src);
    }
    mark[src] = 1;
    stack.push_back(src);
    std::vector<std::string> all;
    for (const auto& d : bySource.at(src)->dependencies) {
      visit(d);
      std::string dn = BundleName(LocatorPath(d));
      if (std::find(all.begin(), all.end(), dn) == all.end()) all.push_back(dn);
      // closure[d] is complete here because visit(d) has returned.
      for (const auto& dd : closure[d])
        if (std::find(all.begin(), all.end(), dd) == all.end()) all.push_back(dd);
    }
    closure[src] = all;
    stack.pop_back();
    mark[src] = 2;
  };
  for (const auto& s : sources) visit(s.source);

  std::filesystem::path ab = out / "ab";
  std::filesystem::create_directories(ab);
  PackResult result;
  std::vector<std::pair<std::string, bool>> written;  // bundle name, resident
  nlohmann::json deps = nlohmann::json::object();
  for (const auto& s : sources) {
    std::string locator = LocatorPath(s.source);
    std::string name = BundleName(locator);
    std::string tag = TagOf(s.source);
    std::vector<engine::AssetBundle::Entry> entries;
    auto data = ReadFile(resources / s.source);
    if (tag == "atlas") {
      // The atlas's texture travels in the same bundle.
      auto doc = nlohmann::json::parse(data.begin(), data.end());
      std::string texture = doc.at("texture").get<std::string>();
      std::filesystem::path texFile;
      // The atlas names its texture without an extension. If both spellings exist, ".PNG" wins as
      // the later one.
      for (const char* ext : {".png", ".PNG"})
        if (std::filesystem::exists(resources / (texture + ext))) texFile = resources / (texture + ext);
      if (texFile.empty()) throw PackError(s.source + ": atlas texture not found: " + texture);
      std::string texName = kAssetRoot + Ovix::ToLowerAscii(texture) + ".png";
      // The document must name the texture exactly as its entry in this bundle is named,
      // lower-cased and with the full root, so the atlas is written anew instead of copied.
      doc["texture"] = texName;
      std::string text = doc.dump();
      entries.push_back({kAssetRoot + Ovix::ToLowerAscii(locator), tag, std::vector<uint8_t>(text.begin(), text.end())});
      entries.push_back({texName, "texture", ReadFile(texFile)});
    } else {
      entries.push_back({kAssetRoot + Ovix::ToLowerAscii(locator), tag, std::move(data)});
    }
    WriteFile(ab / name, engine::AssetBundle::Encode(entries));
    // Bundles without dependencies get no entry in the manifest's map.
    if (!closure[s.source].empty()) deps[name] = closure[s.source];
    written.emplace_back(name, s.resident);
    // The locator keeps its original case, unlike the bundle and asset names.
    result.locatorLines.push_back(locator);
  }

  std::string locators;
  for (const auto& line : result.locatorLines) locators += line + "\r\n";
  WriteFile(ab / "locators.ab",
            engine::AssetBundle::Encode({{kAssetRoot + std::string("locators.bytes"), "text", std::vector<uint8_t>(locators.begin(), locators.end())}}));
  // Added after the sources, so it comes last in the manifest and in fileinfo.txt. The manifest
  // bundle itself is in neither.
  written.emplace_back("locators.ab", false);

  nlohmann::json manifest;
  manifest["bundles"] = nlohmann::json::array();
  for (const auto& [name, resident] : written) manifest["bundles"].push_back(name);
  manifest["dependencies"] = deps;
  std::string mtext = manifest.dump();
  WriteFile(ab / "Android", engine::AssetBundle::Encode({{"assetbundlemanifest", "manifest", std::vector<uint8_t>(mtext.begin(), mtext.end())}}));

  std::vector<uint8_t> fileinfo;
  for (const auto& [name, resident] : written) {
    // Hashes the bytes as they are on disk, so this has to follow all the bundle writes.
    auto bytes = ReadFile(ab / name);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    // Each record is 20 of the 32 digest bytes plus one flag byte, 21 in all.
    fileinfo.insert(fileinfo.end(), digest, digest + 20);
    fileinfo.push_back(resident ? 1 : 0);
    result.bundles.push_back(name);
  }
  WriteFile(ab / "fileinfo.txt", fileinfo);
  return result;
}

}  // namespace packer
