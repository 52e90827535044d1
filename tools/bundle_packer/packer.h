#pragma once
// The bundle packer: turns a content folder and a pack list into the client's bundle folder.
//
// Pack list (JSON):
//   {"all": true,                      // every file under the resources folder is one bundle
//    "bundles": [{"source": "ui/Main.prefab.json", "resident": true,
//                 "dependencies": ["Atlas/common.spriteatlas.json"]}]}
// Output under <out>/ab/: one bundle per source, named by its lower-cased source path without
// extension plus ".ab"; the manifest bundle "Android"; "locators.ab" holding "locators.bytes";
// and "fileinfo.txt" (21 bytes per bundle in the manifest's order: the first 20 bytes of the
// bundle file's SHA-256, then the resident flag).
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace packer {

class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SourceSpec {
  std::string source;  // path below the resources folder, with the file's own suffix
  bool resident = false;
  std::vector<std::string> dependencies;  // sources this one depends on directly
};

struct PackList {
  bool all = false;
  std::vector<SourceSpec> bundles;
  static PackList Parse(const std::string& json);
};

struct PackResult {
  std::vector<std::string> bundles;  // in the manifest's order
  std::vector<std::string> locatorLines;
};

// The path the client knows a source by: the file path with the container suffix ".json" of
// templates, data assets and atlases dropped ("ui/Main.prefab.json" -> "ui/Main.prefab").
std::string LocatorPath(const std::string& source);
// The bundle of a locator path, by the client's own rule.
std::string BundleName(const std::string& locatorPath);
// The asset tag for a source file.
std::string TagOf(const std::string& source);

// Packs; throws PackError (dependency cycle, missing source, unsafe name).
PackResult Pack(const std::filesystem::path& resources, const PackList& list, const std::filesystem::path& out);

}  // namespace packer
