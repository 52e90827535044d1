/*
 * Builds the fixed demo content and picks the translation list that fits a client language. Demo
 * fills a new SampleData with regions, an English and a French list and one location, and leaves
 * defaultLanguage at its initial "en", which is one of the keys it fills. TranslationsFor then
 * reads the same map: first by the client's language code, then by defaultLanguage, and last it
 * falls back to an empty list.
 */
#include "tools/account_service/sample_data.h"

#include <cctype>

namespace account_service {

// The result refers to a list inside this object, or to the static empty one, so a caller must not
// keep it longer than the SampleData or across a change to that map entry.
const Translations& SampleData::TranslationsFor(std::string_view language) const {
  // Static, because the function returns a reference and a plain local would be gone by then.
  static const Translations kNone;
  std::string code;
  // Cuts and lowers the code: "fr_FR" and "FR" both become "fr", and an empty language stays
  // empty. The cast to unsigned char matters because std::tolower is undefined for negative char
  // values.
  for (char c : language.substr(0, 2)) code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (auto it = translations.find(code); it != translations.end()) return it->second;
  // The default is looked up exactly as stored, neither cut nor lowered, so it must equal a map
  // key: "en" works, while "en_US" would end in the empty list.
  if (auto it = translations.find(defaultLanguage); it != translations.end()) return it->second;
  return kNone;
}

SampleData SampleData::Demo() {
  SampleData d;
  // Each pattern starts with the dialling code without a plus sign. The British one takes 447 and
  // nine more digits, 12 in all. An empty pattern, as for Australia, gives no rule to check
  // against.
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
  // A whole list is chosen per language, with no fallback for a single key, so a key added here
  // must also be added to the French list. The {0} marks must stay in the translated texts as
  // well.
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
      {"TxSure", "OK"},
      {"TxCancel", "Cancel"},
      {"TxTips", "Notice"},
      {"TxBusy", "Please wait a moment."},
      {"TxNetworkErr", "No network connection."},
      {"TxSysErr", "Something went wrong."},
      {"TxNotLogin", "Please log in first."},
      {"TxBeBind", "This account is already bound."},
      {"TxEmailErr", "This e-mail address is not valid."},
      {"TxPwdErr", "The password must have 6 to 20 letters and digits."},
      {"TxVerifiyErr", "The verification code is not valid."},
      {"TxQuestLenErr", "Please answer every question."},
      {"TxPhoneNo", "Phone number"},
      {"TxGoogle", "Google"},
      {"TxApple", "Apple"},
      {"TxFacebook", "Facebook"},
      {"TxPlayGame", "Play Games"},
      {"TxGameCenter", "Game Center"},
      {"TxChooseAwatar", "Choose an avatar"},
      {"TxAvatarPicture", "From the gallery"},
      {"TxAvatarCamera", "Take a photo"},
      {"TxAvatarBuildin", "Built-in avatars"},
      {"Err400", "The request was not valid."},
      {"Err403", "You are not allowed to do this."},
      {"Err405", "This account already exists."},
      {"Err408", "The sign-in could not be confirmed."},
      {"Err413", "The request is too large."},
      {"Err500", "The service is not available. Please try again later."},
      {"TxVerifyTitle", "Verification"},
      {"TxVerifyCode", "Verification code"},
      {"TxVerifyEmail", "A verification code was sent to {0}."},
      {"TxVerifyPhone", "A verification code was sent by SMS to {0}."},
      {"TxResend", "Resend"},
      {"TxFormatErr", "Please enter the code you received."},
      {"TxVerifyFailed", "The verification code is wrong."},
  };
  // Accented letters are written as UTF-8 bytes in hex. A hex escape swallows every hex digit that
  // follows, so the literal is split where the next letter is one: "\xA9" "er" keeps the "e" out
  // of the escape.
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
      {"TxSure", "OK"},
      {"TxCancel", "Annuler"},
      {"TxTips", "Information"},
      {"TxBusy", "Veuillez patienter."},
      {"TxNetworkErr", "Aucune connexion r\xC3\xA9seau."},
      {"TxSysErr", "Une erreur est survenue."},
      {"TxNotLogin", "Veuillez d'abord vous connecter."},
      {"TxBeBind", "Ce compte est d\xC3\xA9j\xC3\xA0 associ\xC3\xA9."},
      {"TxEmailErr", "Cette adresse e-mail n'est pas valide."},
      {"TxPwdErr", "Le mot de passe doit compter 6 \xC3\xA0 20 lettres et chiffres."},
      {"TxVerifiyErr", "Le code de v\xC3\xA9rification n'est pas valide."},
      {"TxQuestLenErr", "Veuillez r\xC3\xA9pondre \xC3\xA0 chaque question."},
      {"TxPhoneNo", "Num\xC3\xA9ro de t\xC3\xA9l\xC3\xA9phone"},
      {"TxGoogle", "Google"},
      {"TxApple", "Apple"},
      {"TxFacebook", "Facebook"},
      {"TxPlayGame", "Play Jeux"},
      {"TxGameCenter", "Game Center"},
      {"TxChooseAwatar", "Choisir un avatar"},
      {"TxAvatarPicture", "Depuis la galerie"},
      {"TxAvatarCamera", "Prendre une photo"},
      {"TxAvatarBuildin", "Avatars int\xC3\xA9gr\xC3\xA9s"},
      {"Err400", "La demande n'est pas valide."},
      {"Err403", "Vous n'avez pas le droit de faire cela."},
      {"Err405", "Ce compte existe d\xC3\xA9j\xC3\xA0."},
      {"Err408", "La connexion n'a pas pu \xC3\xAA" "tre confirm\xC3\xA9" "e."},
      {"TxVerifyTitle", "V\xC3\xA9rification"},
      {"TxVerifyCode", "Code de v\xC3\xA9rification"},
      {"TxVerifyEmail", "Un code de v\xC3\xA9rification a \xC3\xA9t\xC3\xA9 envoy\xC3\xA9 \xC3\xA0 {0}."},
      {"TxVerifyPhone", "Un code de v\xC3\xA9rification a \xC3\xA9t\xC3\xA9 envoy\xC3\xA9 par SMS au {0}."},
      {"TxResend", "Renvoyer"},
      {"TxFormatErr", "Veuillez saisir le code re\xC3\xA7u."},
      {"TxVerifyFailed", "Le code de v\xC3\xA9rification est incorrect."},
      {"Err413", "La demande est trop volumineuse."},
      {"Err500", "Le service n'est pas disponible. Veuillez r\xC3\xA9" "essayer plus tard."},
  };
  // The values follow the member order of Location: ip, country_code, country, state, city. All
  // are strings, so the compiler would not notice a swap.
  d.location = {"127.0.0.1", "US", "United States", "California", "Mountain View"};
  return d;
}

}  // namespace account_service
