#include "engine/bundles/manifest_json.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace engine {

namespace {

// Collects the two members as the parser reports them.
class ManifestSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::vector<std::string>> bundles;
  std::map<std::string, std::vector<std::string>> deps;

  bool null() override {
    if (skip_ == 0 && depth_ == 1 && where_ == Where::Deps) {
      deps.clear();  // "dependencies": null lists none
      return true;
    }
    return Scalar(false);
  }
  bool boolean(bool) override { return Scalar(false); }
  bool number_integer(number_integer_t) override { return Scalar(false); }
  bool number_unsigned(number_unsigned_t) override { return Scalar(false); }
  bool number_float(number_float_t, const string_t&) override { return Scalar(false); }
  bool binary(binary_t&) override { return Scalar(false); }
  bool string(string_t& s) override {
    if (skip_ == 0 && depth_ == 2 && where_ == Where::Bundles) {
      bundles->push_back(std::move(s));
      return true;
    }
    if (skip_ == 0 && depth_ == 3 && where_ == Where::DepList) {
      deps[dep_key_].push_back(std::move(s));
      return true;
    }
    return Scalar(true);
  }

  bool start_object(std::size_t) override {
    if (skip_ > 0) return ++skip_, true;
    if (depth_ == 0) return ++depth_, true;
    if (depth_ == 1 && where_ == Where::Deps) {
      deps.clear();
      depth_ = 2;
      return true;
    }
    if (Member()) return Fail("not a list of names");
    return ++skip_, true;
  }
  bool end_object() override {
    if (skip_ > 0) return --skip_, true;
    --depth_;
    where_ = Where::Top;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skip_ > 0) return ++skip_, true;
    if (depth_ == 0) return Fail("type must be object, but is array");
    if (depth_ == 1 && where_ == Where::Deps) return Fail("dependencies is not a map of lists");
    if (depth_ == 1 && where_ == Where::Bundles) {
      bundles.emplace();
      depth_ = 2;
      return true;
    }
    if (depth_ == 2 && where_ == Where::DepKey) {
      deps[dep_key_].clear();
      where_ = Where::DepList;
      depth_ = 3;
      return true;
    }
    if (Member()) return Fail("not a list of names");
    return ++skip_, true;
  }
  bool end_array() override {
    if (skip_ > 0) return --skip_, true;
    --depth_;
    where_ = depth_ == 2 ? Where::Deps : Where::Top;
    return true;
  }
  bool key(string_t& k) override {
    if (skip_ > 0) return true;
    if (depth_ == 1) {
      where_ = k == "bundles" ? Where::Bundles : k == "dependencies" ? Where::Deps : Where::Other;
    } else if (depth_ == 2 && where_ == Where::Deps) {
      dep_key_ = std::move(k);
      where_ = Where::DepKey;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override { return Fail(ex.what()); }

  const std::string& error() const { return error_; }

 private:
  enum class Where { Top, Bundles, Deps, DepKey, DepList, Other };

  // A value that must be a list or a name sits here.
  bool Member() const {
    return (depth_ == 1 && where_ == Where::Bundles) || (depth_ == 2 && (where_ == Where::Bundles || where_ == Where::DepKey)) ||
           (depth_ == 3 && where_ == Where::DepList);
  }
  bool Scalar(bool isString) {
    if (skip_ > 0) return true;
    if (depth_ == 0) return Fail("type must be object");
    if (depth_ == 1 && where_ == Where::Deps) return Fail("dependencies is not a map of lists");
    if (Member()) return Fail(isString ? "not a list of names" : "a name is not a string");
    if (depth_ == 2 && where_ == Where::DepKey) return Fail("not a list of names");
    return true;
  }
  bool Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  int depth_ = 0;  // 1 inside the top object, 2 inside its list or map, 3 inside a dependency list
  int skip_ = 0;   // nesting inside a skipped value
  Where where_ = Where::Top;
  std::string dep_key_;
  std::string error_;
};

}  // namespace

std::shared_ptr<AssetBundleManifest> ParseManifestJson(std::span<const uint8_t> json) {
  ManifestSax sax;
  const bool ok = nlohmann::json::sax_parse(json.begin(), json.end(), &sax);
  if (!ok) throw std::runtime_error(sax.error().empty() ? "malformed manifest" : sax.error());
  if (!sax.bundles) throw std::runtime_error("the manifest has no \"bundles\" list");
  return std::make_shared<AssetBundleManifest>(std::move(*sax.bundles), std::move(sax.deps));
}

}  // namespace engine
