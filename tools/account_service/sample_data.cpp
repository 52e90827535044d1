#include "tools/account_service/sample_data.h"

#include <cctype>

namespace account_service {

const Translations& SampleData::TranslationsFor(std::string_view language) const {
  static const Translations kNone;
  std::string code;
  for (char c : language.substr(0, 2)) code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (auto it = translations.find(code); it != translations.end()) return it->second;
  if (auto it = translations.find(defaultLanguage); it != translations.end()) return it->second;
  return kNone;
}

SampleData SampleData::Demo() {
  SampleData d;
  d.regions = {
      {1, "United States", "US", "^1[2-9]\\d{9}$"},
      {44, "United Kingdom", "GB", "^447\\d{9}$"},
      {49, "Germany", "DE", "^491[5-7]\\d{8,9}$"},
      {33, "France", "FR", "^33[67]\\d{8}$"},
      {81, "Japan", "JP", "^81[789]0\\d{8}$"},
      {55, "Brazil", "BR", "^55\\d{2}9\\d{8}$"},
      {91, "India", "IN", "^91[6-9]\\d{9}$"},
      {61, "Australia", "AU", ""},
  };
  d.translations["en"] = {
      {"TxLogin", "Log in"},
      {"TxRegister", "Create account"},
      {"TxEmail", "E-mail"},
      {"TxPassword", "Password"},
      {"TxGuest", "Play as guest"},
      {"TxEmptyPhone", "Please enter your phone number."},
      {"TxPhoneErr", "This phone number is not valid."},
      {"TipsInRegion", "Please choose your region."},
      {"TxBeUse", "This account is already in use."},
      {"Err401", "Your session has expired. Please log in again."},
      {"Err404", "This account does not exist."},
      {"Err407", "The verification code is wrong."},
  };
  d.translations["fr"] = {
      {"TxLogin", "Se connecter"},
      {"TxRegister", "Cr\xC3\xA9" "er un compte"},
      {"TxEmail", "E-mail"},
      {"TxPassword", "Mot de passe"},
      {"TxGuest", "Jouer en invit\xC3\xA9"},
      {"TxEmptyPhone", "Veuillez saisir votre num\xC3\xA9ro de t\xC3\xA9l\xC3\xA9phone."},
      {"TxPhoneErr", "Ce num\xC3\xA9ro de t\xC3\xA9l\xC3\xA9phone n'est pas valide."},
      {"TipsInRegion", "Veuillez choisir votre r\xC3\xA9gion."},
      {"TxBeUse", "Ce compte est d\xC3\xA9j\xC3\xA0 utilis\xC3\xA9."},
      {"Err401", "Votre session a expir\xC3\xA9. Veuillez vous reconnecter."},
      {"Err404", "Ce compte n'existe pas."},
      {"Err407", "Le code de v\xC3\xA9rification est incorrect."},
  };
  d.location = {"127.0.0.1", "US", "United States", "California", "Mountain View"};
  return d;
}

}  // namespace account_service
