#include "engine/bundles/manifest_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Deps = std::map<std::string, std::vector<std::string>>;

struct Parsed {
  std::vector<std::string> bundles;
  Deps deps;
  bool operator==(const Parsed&) const = default;
  friend void PrintTo(const Parsed& p, std::ostream* os) {
    for (const auto& b : p.bundles) *os << b << " ";
    for (const auto& [b, list] : p.deps) *os << b << ":" << list.size() << " ";
  }
};

// The same reading through a whole document, as a reference.
std::optional<Parsed> ReadWithDocument(const std::string& text) {
  try {
    auto doc = nlohmann::json::parse(text);
    Parsed p;
    if (doc.contains("dependencies"))
      for (const auto& [b, list] : doc.at("dependencies").items()) p.deps[b] = list.get<std::vector<std::string>>();
    p.bundles = doc.at("bundles").get<std::vector<std::string>>();
    // Seen through the manifest: an empty list is no list, and only listed bundles are asked.
    std::erase_if(p.deps, [&](const auto& d) {
      return d.second.empty() || std::find(p.bundles.begin(), p.bundles.end(), d.first) == p.bundles.end();
    });
    return p;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Parsed> ReadInOnePass(const std::string& text) {
  try {
    auto m = engine::ParseManifestJson(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    Parsed p;
    p.bundles = m->GetAllAssetBundles();
    for (const auto& b : p.bundles)
      if (auto d = m->GetAllDependencies(b); !d.empty()) p.deps[b] = d;
    return p;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// Every input reads as the document reading does: the same lists, or refused alike.
TEST(ManifestJson, ReadsAsTheDocumentDoes) {
  const char* inputs[] = {
      R"({"bundles": ["a.ab", "b.ab"], "dependencies": {"a.ab": ["b.ab"]}})",
      R"({"bundles": []})",
      R"({"dependencies": {"a.ab": ["b.ab"]}, "bundles": ["a.ab", "b.ab"]})",
      R"({"bundles": ["a.ab"], "dependencies": {"a.ab": []}})",
      R"({"bundles": ["a.ab"], "dependencies": null})",
      R"({"bundles": ["a.ab"], "other": {"bundles": [1, {"x": [true]}], "dependencies": 3}, "n": 1.5, "s": "t"})",
      R"({"bundles": ["old.ab"], "bundles": ["a.ab", "b.ab"]})",
      R"({"bundles": ["a.ab", "b.ab"], "dependencies": {"a.ab": ["x"], "a.ab": ["b.ab"]}})",
      R"({"bundles": ["a.ab", "b.ab"], "dependencies": {"a.ab": ["x"]}, "dependencies": {"b.ab": ["a.ab"]}})",
      R"({"bundles": ["a.ab", "bundles"], "dependencies": {"bundles": ["a.ab"], "a.ab": ["dependencies"]}})",
      R"({"bundles": ["\u00e9t\u00e9.ab"]})",
      // refused
      R"({})",
      R"({"dependencies": {}})",
      R"({"bundles": "a.ab"})",
      R"({"bundles": {"a.ab": 1}})",
      R"({"bundles": null})",
      R"({"bundles": [1]})",
      R"({"bundles": [["a.ab"]]})",
      R"({"bundles": [{"a": "b"}]})",
      R"({"bundles": ["a.ab"], "dependencies": {"a.ab": "b.ab"}})",
      R"({"bundles": ["a.ab"], "dependencies": {"a.ab": [2]}})",
      R"({"bundles": ["a.ab"], "dependencies": {"a.ab": [["b.ab"]]}})",
      R"({"bundles": ["a.ab"], "dependencies": {"a.ab": {"b": 1}}})",
      R"({"bundles": ["a.ab"], "dependencies": {"a.ab": null}})",
      R"({"bundles": ["a.ab"], "dependencies": 7})",
      R"(["a.ab"])",
      R"("bundles")",
      R"(null)",
      R"({"bundles": ["a.ab"])",
      R"({"bundles": ["a.ab"]} trailing)",
      "",
  };
  for (const char* text : inputs) EXPECT_EQ(ReadInOnePass(text), ReadWithDocument(text)) << text;
}

// An array of lists where a map belongs is refused (a document reading would take the
// positions as bundle names).
TEST(ManifestJson, DependenciesMustBeAMap) {
  EXPECT_FALSE(ReadInOnePass(R"({"bundles": ["a.ab"], "dependencies": [["b.ab"]]})"));
  EXPECT_FALSE(ReadInOnePass(R"({"bundles": ["a.ab"], "dependencies": "a.ab"})"));
}

}  // namespace
