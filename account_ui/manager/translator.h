#pragma once
// Text look-up of the account interface: the translator contract and the translator over the
// interface's own comma-separated table "zarn-gui".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace com::zarn::sdk {

class ITranslator {
 public:
  virtual ~ITranslator() = default;
  // The text stored for the key; else `p_def`; with no default, "[" + key + "]". An empty default
  // gives "" (callers use that to detect a missing key).
  virtual std::string GetText(const std::string& p_key, const std::optional<std::string>& p_def) = 0;

  // The contract over a key-to-text look-up (null when the key is missing).
  static std::string Resolve(const std::string* found, const std::string& p_key, const std::optional<std::string>& p_def) {
    if (found) return *found;
    if (p_def) return *p_def;
    return "[" + p_key + "]";
  }
};

class LocalTranslate : public ITranslator {
 public:
  static constexpr const char* RESOURCE = "zarn-gui";

  // Made on first access from the resource "zarn-gui" and the device language; never reloaded.
  static std::shared_ptr<ITranslator> Instance();
  // Forgets the instance (a fresh process; tests).
  static void ResetInstance();

  // A translator over a table's text for one language.
  LocalTranslate(std::string_view table, const std::string& p_language);

  std::string GetText(const std::string& p_key, const std::optional<std::string>& p_def) override;
  size_t Count() const { return translate_.size(); }

  // The table column for a language: 1 for zh-cn, 2 for zh-tw (zh-hant-tw too), 3 otherwise.
  static int ColumnOf(const std::string& p_language);

 private:
  std::unordered_map<std::string, std::string> translate_;
};

}  // namespace com::zarn::sdk
