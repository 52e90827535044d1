#pragma once
// The demo content the local account service answers with: dialling regions, translations per
// language and the geolocation answer.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace account_service {

struct Region {
  int idd = 0;
  std::string name;
  std::string iso2;
  std::string regex;  // matches the dialling code followed by the number; may be empty
};

struct Location {
  std::string ip;
  std::string country_code;
  std::string country;
  std::string state;
  std::string city;
};

using Translations = std::vector<std::pair<std::string, std::string>>;

struct SampleData {
  std::vector<Region> regions;
  std::map<std::string, Translations> translations;  // by two-letter language code
  std::string defaultLanguage = "en";
  Location location;

  // The translations for a client language such as "en", "fr" or "fr_FR" (by its first two
  // letters, any case), else those of the default language.
  const Translations& TranslationsFor(std::string_view language) const;

  static SampleData Demo();
};

}  // namespace account_service
