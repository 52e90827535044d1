// The account upkeep endpoints of the local service: binds, password recovery and change,
// security questions, avatar upload and download, deletion, and the push registration id
// with its topics.
#include <openssl/evp.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <set>

#include "tools/account_service/account_common.h"
#include "tools/account_service/routes.h"

namespace account_service {
namespace {

struct OfferedQuestion {
  const char* id;
  const char* text;
};

// The offered security questions per language; other languages get the English set.
const std::vector<OfferedQuestion>& OfferedQuestions(const std::string& language) {
  // Both lists use the same ids "1" to "5" for the same questions. An account stores only the id,
  // so a question chosen in French can be shown in English; a new language must keep these ids.
  static const std::vector<OfferedQuestion> en = {{"1", "What was the name of your first pet?"},
                                                  {"2", "In which city were you born?"},
                                                  {"3", "What was your first school?"},
                                                  {"4", "What is your favourite book?"},
                                                  {"5", "What was the model of your first car?"}};
  static const std::vector<OfferedQuestion> fr = {{"1", "Quel était le nom de votre premier animal ?"},
                                                  {"2", "Dans quelle ville êtes-vous né ?"},
                                                  {"3", "Quelle était votre première école ?"},
                                                  {"4", "Quel est votre livre préféré ?"},
                                                  {"5", "Quel était le modèle de votre première voiture ?"}};
  // Only the first two letters count, in any case: "fr_FR" and "FR" both select the French list.
  std::string code = language.substr(0, 2);
  for (auto& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return code == "fr" ? fr : en;
}

// Returns null for an id that is not offered. SecurityUpdate uses that to refuse unknown
// questions, and QuestionsReply turns it into an empty text.
const char* QuestionText(const std::string& language, const std::string& id) {
  for (const auto& q : OfferedQuestions(language))
    if (id == q.id) return q.text;
  return nullptr;
}

std::string Sha256Hex(const std::string& text) {
  // The buffer has room for the largest digest OpenSSL supports; len then tells how many bytes
  // SHA-256 really wrote, which is 32.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 failed");
  return Hex(digest, len);
}

// Salt "ab" and answer "Rex" are hashed as "ab:Rex". The answer is used exactly as sent, so case
// and spaces count. SecurityUpdate stores this value and SecurityCheck computes it again, so a
// change to the formula makes stored answers stop matching.
std::string AnswerHash(const std::string& salt, const std::string& answer) { return Sha256Hex(salt + ":" + answer); }

// The security lists of an answer: the offered set and the account's own questions.
Reply QuestionsReply(const Account* account, const std::string& language) {
  // A flat list in which ids and texts alternate: "1", its text, "2", its text and so on. Position
  // alone tells them apart, so both values must be added together.
  nlohmann::json offered = nlohmann::json::array();
  for (const auto& q : OfferedQuestions(language)) {
    offered.push_back(q.id);
    offered.push_back(q.text);
  }
  nlohmann::json own = nlohmann::json::array();
  if (account)
    for (const auto& s : account->security) {
      const char* text = QuestionText(language, s.quest_id);
      own.push_back(s.quest_id);
      // An empty text keeps the alternation of id and text intact when the stored id is not among
      // the offered ones.
      own.push_back(text ? text : "");
    }
  return Reply::Json({{"success", true},
                      {"error", kSuccess},
                      {"message", ""},
                      {"data", {{"security_list", offered}, {"user_security_list", own}}}});
}

// The account of the request's session; a 401 reply when there is none.
Account* SessionAccount(const Request& req, ServiceContext& ctx, std::optional<Reply>& refused) {
  Account* a = ctx.State<AccountState>().FindBySession(Text(req, "game_open_id"), Text(req, "access_token"));
  // Filled only when the result is null, so callers may dereference refused after a null result
  // and in no other case.
  if (!a) refused = Reply::Result(false, kTokenExpired, "token expired");
  return a;
}

// The account an "account_type" and "account" pair names.
Account* FindByTypeAndAccount(AccountState& state, int type, const std::string& account) {
  // Types 1 and 2 search by e-mail and by phone. For any other number SocialWireName must know a
  // name; an unknown type gives null, just like an account that is not found.
  if (type == 1) return state.FindByEmail(account);
  if (type == 2) return state.FindByPhone(account);
  if (const char* social = SocialWireName(type)) return state.FindBySocial(social, account);
  return nullptr;
}

// A pending code of the action for the key, consumed when it matches.
bool TakeCode(AccountState& state, const std::string& key, const std::string& code, const std::string& action, ServiceContext& ctx) {
  auto it = state.codes.find(key);
  // A code issued for another action is refused and stays pending: a "bind" code cannot be used
  // for "forgetPassword", and trying it does not use it up.
  if (it == state.codes.end() || it->second.action != action) return false;
  if (!CodeMatches(state, key, code, ctx)) return false;
  // Removed on the first match, so a code works once.
  state.codes.erase(key);
  return true;
}

void EndSessions(AccountState& state, const std::string& open_id) {
  // The map's values are open ids, so one account can have several entries and the whole map is
  // walked. erase returns the next entry, which keeps the loop valid after a removal.
  for (auto it = state.sessions.begin(); it != state.sessions.end();) it = it->second == open_id ? state.sessions.erase(it) : std::next(it);
}

// ---- bind ----

Reply BindAccount(const Request& req, ServiceContext& ctx) {
  // This refused exists only within the if statement; the optional declared below is a separate
  // variable that SessionAccount fills.
  if (auto refused = CheckAppId(req, ctx)) return *refused;
  std::optional<Reply> refused;
  Account* a = SessionAccount(req, ctx, refused);
  if (!a) return *refused;
  auto& state = ctx.State<AccountState>();
  const auto type = ParseInt(Text(req, "account_type"));
  const std::string account = Text(req, "account");
  const std::string token = Text(req, "check_token");
  // type is empty when the text is not a number, so it must be tested before the branches below
  // dereference it.
  if (!type || account.empty()) return Reply::Result(false, kBadRequest, "account and account_type are required");
  if (*type == 1) {
    if (!LooksLikeEmail(account)) return Reply::Result(false, kBadRequest, "invalid email");
    // Finding the caller's own account is not a conflict, so an address that is already bound can
    // be confirmed again.
    if (Account* other = state.FindByEmail(account); other && other != a) return Reply::Result(false, kAlreadyExists, "account already exists");
    // The code is taken last, after the checks on form and ownership, so a request refused by
    // those does not use it up.
    if (!TakeCode(state, CodeKey("email", account), token, "bind", ctx)) return Reply::Result(false, kVerifyCodeError, "verify code error");
    a->email = account;
    return Reply::Result(true, kSuccess, "");
  }
  if (*type == 2) {
    int idd = 0;
    std::string number;
    // Splits the number into dialling code and local part. Both are stored below next to the full
    // text, and the three fields must change together to stay in agreement.
    if (!SplitPhone(account, idd, number)) return Reply::Result(false, kBadRequest, "invalid phone number");
    if (Account* other = state.FindByPhone(account); other && other != a) return Reply::Result(false, kAlreadyExists, "account already exists");
    if (!TakeCode(state, CodeKey("mobile", account), token, "bind", ctx)) return Reply::Result(false, kVerifyCodeError, "verify code error");
    a->phone = account;
    a->idd = idd;
    a->phone_number = number;
    return Reply::Result(true, kSuccess, "");
  }
  // Every type other than 1 and 2 lands here; without a social name for it, the request ends at
  // the "unsupported" reply below.
  if (const char* social = SocialWireName(static_cast<int>(*type))) {
    if (token.empty()) return Reply::Result(false, kSocialTokenError, "social token error");
    if (Account* other = state.FindBySocial(social, account); other && other != a) return Reply::Result(false, kAlreadyExists, "account already bound");
    // An account holds one entry per social type. Binding a type again replaces the open id and
    // e-mail in place, and only a type not yet present is appended after the loop.
    for (auto& s : a->socials)
      if (s.social_type == social) {
        s.open_id = account;
        s.social_email = Text(req, "social_email");
        return Reply::Result(true, kSuccess, "");
      }
    a->socials.push_back({social, account, Text(req, "social_email")});
    return Reply::Result(true, kSuccess, "");
  }
  return Reply::Result(false, kBadRequest, "unsupported account_type");
}

// ---- passwords ----

Reply FindBackPassword(const Request& req, ServiceContext& ctx) {
  auto& state = ctx.State<AccountState>();
  const auto type = ParseInt(Text(req, "account_type"));
  const std::string account = Text(req, "account");
  const std::string digest = Text(req, "password");
  const std::string code = Text(req, "auth_code");
  // Only e-mail and phone accounts can recover a password, so social types stop here even though
  // FindByTypeAndAccount could find them.
  if (!type || (*type != 1 && *type != 2) || account.empty()) return Reply::Result(false, kBadRequest, "account and account_type are required");
  if (!IsDigest(digest)) return Reply::Result(false, kBadRequest, "invalid password");
  if (code.empty()) return Reply::Result(false, kBadRequest, "auth_code is required");
  Account* a = FindByTypeAndAccount(state, static_cast<int>(*type), account);
  if (!a) return Reply::Result(false, kAccountNotExists, "account not exists");
  // The key must be built as it was when the code was stored: SecurityCheck files its recovery
  // code under "email" and the address.
  const std::string key = CodeKey(*type == 1 ? "email" : "mobile", account);
  // Two kinds of code are accepted: a pending "forgetPassword" code, or else the recovery code
  // that SecurityCheck gives for correct answers. Either one is erased when it matches.
  bool ok = TakeCode(state, key, code, "forgetPassword", ctx);
  if (!ok) {
    auto it = state.recovery_codes.find(key);
    if (it != state.recovery_codes.end() && SameSecret(it->second, code)) {
      state.recovery_codes.erase(it);
      ok = true;
    }
  }
  if (!ok) return Reply::Result(false, kVerifyCodeError, "verify code error");
  a->password_digest = digest;
  // Whoever was logged in with the old password has to log in again.
  EndSessions(state, a->game_open_id);
  return Reply::Result(true, kSuccess, "");
}

Reply ResetPwd(const Request& req, ServiceContext& ctx) {
  std::optional<Reply> refused;
  Account* a = SessionAccount(req, ctx, refused);
  if (!a) return *refused;
  const std::string old_digest = Text(req, "old_password");
  const std::string digest = Text(req, "password");
  if (!IsDigest(digest)) return Reply::Result(false, kBadRequest, "invalid password");
  if (!old_digest.empty() && !IsDigest(old_digest)) return Reply::Result(false, kBadRequest, "invalid old_password");
  // An account without a password, such as one that has only a social login, may set its first one
  // by leaving old_password empty. Sending an old password for such an account is refused; once a
  // password exists, its digest must match.
  const bool matches = a->password_digest.empty() ? old_digest.empty() : SameSecret(a->password_digest, old_digest);
  if (!matches) return Reply::Result(false, kOldPasswordError, "old password error");
  a->password_digest = digest;
  return Reply::Result(true, kSuccess, "");
}

// ---- security questions ----

Reply FindbackQuestions(const Request& req, ServiceContext& ctx) {
  const std::string email = Text(req, "email");
  if (!LooksLikeEmail(email)) return Reply::Result(false, kBadRequest, "invalid email");
  Account* a = ctx.State<AccountState>().FindByEmail(email);
  if (!a) return Reply::Result(false, kAccountNotExists, "account not exists");
  // Needs no session, since the user is trying to get back in. The reply holds question ids and
  // texts, but neither answers nor their hashes.
  return QuestionsReply(a, Text(req, "language"));
}

Reply UserQuestions(const Request& req, ServiceContext& ctx) {
  std::optional<Reply> refused;
  Account* a = SessionAccount(req, ctx, refused);
  if (!a) return *refused;
  return QuestionsReply(a, Text(req, "language"));
}

// The answers sent as question{n}/answer{n} for n from 1 to count; null when one is missing.
std::optional<std::vector<std::pair<std::string, std::string>>> ReadAnswers(const Request& req, int count) {
  std::vector<std::pair<std::string, std::string>> out;
  // Numbering starts at 1: a count of 2 reads question1, answer1, question2 and answer2. Fields
  // with higher numbers are ignored, and one empty or missing field rejects the whole set.
  for (int n = 1; n <= count; ++n) {
    auto q = req.Field("question" + std::to_string(n));
    auto a = req.Field("answer" + std::to_string(n));
    if (!q || !a || q->empty() || a->empty()) return std::nullopt;
    out.emplace_back(*q, *a);
  }
  return out;
}

// First half of recovery by questions: two correct answers earn a code, which the client then
// sends to FindBackPassword as auth_code.
Reply SecurityCheck(const Request& req, ServiceContext& ctx) {
  auto& state = ctx.State<AccountState>();
  const std::string email = Text(req, "email");
  if (!LooksLikeEmail(email)) return Reply::Result(false, kBadRequest, "invalid email");
  auto answers = ReadAnswers(req, 2);
  if (!answers) return Reply::Result(false, kBadRequest, "two answers are required");
  Account* a = state.FindByEmail(email);
  if (!a) return Reply::Result(false, kAccountNotExists, "account not exists");
  // A set of ids, so that the same question answered twice counts once: sending question "1" two
  // times gives size 1 and is refused below.
  std::set<std::string> matched;
  for (const auto& [id, answer] : *answers)
    for (const auto& s : a->security)
      if (s.quest_id == id && SameSecret(s.answer_hash, AnswerHash(s.salt, answer))) matched.insert(id);
  if (matched.size() < 2) return Reply::Result(false, kQuestionError, "security answer error");
  std::string code = RandomHex(8);
  // Replaces any earlier recovery code for this address, so only the latest one works.
  state.recovery_codes[CodeKey("email", email)] = code;
  // The code travels to the client in the message field, which is empty in the other successful
  // replies here.
  return Reply::Result(true, kSuccess, code);
}

Reply SecurityUpdate(const Request& req, ServiceContext& ctx) {
  std::optional<Reply> refused;
  Account* a = SessionAccount(req, ctx, refused);
  if (!a) return *refused;
  auto answers = ReadAnswers(req, 3);
  if (!answers) return Reply::Result(false, kBadRequest, "three answers are required");
  // Collects the ids to find repeats: "1", "2", "1" leaves two entries and fails the test for
  // three.
  std::set<std::string> ids;
  for (const auto& [id, answer] : *answers) {
    // Any language would do for this lookup, as the ids are the same in all lists.
    if (!QuestionText("en", id)) return Reply::Result(false, kBadRequest, "unknown question");
    ids.insert(id);
  }
  if (ids.size() != 3) return Reply::Result(false, kBadRequest, "questions must differ");
  // Nothing is cleared until every check has passed, so a refused update keeps the old questions.
  a->security.clear();
  for (const auto& [id, answer] : *answers) {
    // Each answer gets its own salt, so equal answers to two questions still have different
    // hashes.
    std::string salt = RandomHex(16);
    a->security.push_back({id, salt, AnswerHash(salt, answer)});
  }
  return Reply::Result(true, kSuccess, "");
}

// ---- avatar ----

constexpr size_t kMaxAvatarBytes = 2u << 20;

// Strict standard Base64 (OpenSSL's decoder accepts more): alphabet, length, padding, and the
// re-encoding must give the same text.
std::optional<std::string> DecodeCanonicalBase64(const std::string& text) {
  // Base64 writes three bytes as four characters, so a length that is not a multiple of four
  // cannot be complete.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      // Padding may stand only in the last two places, which for eight characters are indexes 6
      // and 7. The branch below also refuses a letter after a "=", as in "AA=A".
      if (i < text.size() - 2) return std::nullopt;
      ++pad;
    } else if (pad || !(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) {
      return std::nullopt;
    }
  }
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // EVP_DecodeBlock counts padding as decoded zero bytes, and they must be cut off: "TWE=" reports
  // 3 bytes, less 1 for the padding, which leaves "Ma".
  if (n < 0 || static_cast<size_t>(n) < pad) return std::nullopt;
  out.resize(static_cast<size_t>(n) - pad);
  // One character more than the text, because EVP_EncodeBlock also writes a closing zero byte that
  // its result does not count.
  std::string again(text.size() + 1, '\0');
  const int m = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(again.data()), reinterpret_cast<const unsigned char*>(out.data()),
                                static_cast<int>(out.size()));
  again.resize(m < 0 ? 0 : static_cast<size_t>(m));
  // Catches unused bits that are not zero: "TWF=" also decodes to "Ma", but that encodes back to
  // "TWE=", so it is refused.
  if (again != text) return std::nullopt;
  return out;
}

// Whether the bytes are a PNG picture that libpng decodes in full.
bool IsPng(const std::string& bytes) {
  png_image image;
  // libpng's simplified interface needs a zeroed structure with its version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer from the format: RGBA takes four
  // bytes per pixel.
  image.format = PNG_FORMAT_RGBA;
  const size_t size = PNG_IMAGE_SIZE(image);
  // Checked before the buffer is allocated, because a small file can unpack to a huge picture. The
  // limit is 64 MiB: 4096 by 4096 pixels is exactly 67108864 bytes and passes, one row more does
  // not.
  if (image.width == 0 || image.height == 0 || size > (64u << 20)) {
    png_image_free(&image);
    return false;
  }
  std::vector<unsigned char> pixels(size);
  // The header alone does not show whether the pixel data can be decoded, so the whole picture is
  // read; the pixels themselves are then dropped.
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

Reply AvatarUpload(const Request& req, ServiceContext& ctx) {
  auto& state = ctx.State<AccountState>();
  if (Text(req, "file_format") != ".png") return Reply::Result(false, kBadRequest, "unsupported file_format");
  const std::string content = Text(req, "file_content");
  // Too large is a JSON 400: an HTTP 413 would read as the service's own code 413.
  if (content.size() / 4 * 3 > kMaxAvatarBytes + 2) return Reply::Result(false, kBadRequest, "picture too large");
  auto bytes = DecodeCanonicalBase64(content);
  if (!bytes) return Reply::Result(false, kBadRequest, "invalid file_content");
  // The exact test, needed because the estimate above lets through up to two bytes too many.
  if (bytes->size() > kMaxAvatarBytes) return Reply::Result(false, kBadRequest, "picture too large");
  if (!IsPng(*bytes)) return Reply::Result(false, kBadRequest, "not a png picture");
  // The number is taken only after all checks, so refused uploads use none up. Its decimal text is
  // the key in avatars and the name that AvatarFile looks up.
  std::string id = std::to_string(state.next_id++);
  state.avatars[id] = std::move(*bytes);
  return Reply::Json({{"success", true},
                      {"error", kSuccess},
                      {"message", ""},
                      {"data", {{"user_avatar_list", nlohmann::json::array({{{"file_path", AvatarFilePath(ctx, id)}, {"avatar_id", id}}})}}}});
}

Reply AvatarFile(const Request& req, ServiceContext& ctx) {
  auto& state = ctx.State<AccountState>();
  const std::string prefix = "/avatar/";
  // Relies on the route's "/avatar/" prefix; substr would throw for a path shorter than that.
  std::string name = req.path.substr(prefix.size());
  // "/avatar/12.png" leaves "12.png" and so id "12". A bare ".png" has no id and is refused. The
  // last argument makes this a real HTTP 404.
  if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".png") != 0) return Reply::Result(false, kAccountNotExists, "not found", 404);
  auto it = state.avatars.find(name.substr(0, name.size() - 4));
  if (it == state.avatars.end()) return Reply::Result(false, kAccountNotExists, "not found", 404);
  Reply r;
  r.body = it->second;
  r.contentType = "image/png";
  return r;
}

// ---- deletion ----

Reply DelUser(const Request& req, ServiceContext& ctx) {
  if (auto refused = CheckAppId(req, ctx)) return *refused;
  auto& state = ctx.State<AccountState>();
  const auto type = ParseInt(Text(req, "account_type"));
  const std::string account = Text(req, "account");
  if (!type || account.empty()) return Reply::Result(false, kBadRequest, "account and account_type are required");
  Account* a = FindByTypeAndAccount(state, static_cast<int>(*type), account);
  if (!a) return Reply::Result(false, kAccountNotExists, "account not exists");
  state.Remove(a->game_open_id);
  return Reply::Result(true, kSuccess, "");
}

Reply Delete(const Request& req, ServiceContext& ctx) {
  if (auto refused = CheckAppId(req, ctx)) return *refused;
  std::optional<Reply> refused;
  Account* a = SessionAccount(req, ctx, refused);
  if (!a) return *refused;
  // The account to remove comes from the session alone; no account field of the request is read.
  ctx.State<AccountState>().Remove(a->game_open_id);
  return Reply::Result(true, kSuccess, "");
}

// ---- push ----

// "+hh:mm" or "-hh:mm".
bool IsTimeDiff(const std::string& s) {
  // The length is tested first, so the fixed indexes used here and below exist.
  if (s.size() != 6 || (s[0] != '+' && s[0] != '-') || s[3] != ':') return false;
  for (size_t i : {1, 2, 4, 5})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  // Turns the digits into numbers: "+05:30" gives 5 and 30 and passes, while "+15:00" and "+05:60"
  // fail.
  return (s[1] - '0') * 10 + (s[2] - '0') <= 14 && (s[4] - '0') * 10 + (s[5] - '0') < 60;
}

Reply UploadDeviceId(const Request& req, ServiceContext& ctx) {
  if (auto refused = CheckAppId(req, ctx)) return *refused;
  std::optional<Reply> refused;
  Account* a = SessionAccount(req, ctx, refused);
  if (!a) return *refused;
  const std::string type = Text(req, "type");
  const std::string rid = Text(req, "registration_id");
  if (type != "1" && type != "2") return Reply::Result(false, kBadRequest, "invalid type");
  if (rid.empty()) return Reply::Result(false, kBadRequest, "registration_id is required");
  if (Text(req, "notification_status") != "1") return Reply::Result(false, kBadRequest, "invalid notification_status");
  if (!IsTimeDiff(Text(req, "time_diff"))) return Reply::Result(false, kBadRequest, "invalid time_diff");
  // Set only after every check, and it replaces the previous id, so an account has one at a time.
  // The type, status and time difference are checked but not stored.
  a->notify_id = rid;
  return Reply::Result(true, kSuccess, "");
}

// The topics of a request: non-empty and without empty entries.
std::optional<std::vector<std::string>> ReadTopics(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // After a comma at the end, start equals the text's length and substr gives an empty topic. So
    // "a,b" yields two topics, while "a,", "a,,b" and an empty text are refused.
    std::string topic = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (topic.empty()) return std::nullopt;
    out.push_back(std::move(topic));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Serves both subscribe and unsubscribe, which differ only in the last step. Either can be
// repeated without harm: a topic already held is not added twice, and removing one that is not
// held still succeeds.
Reply Topics(const Request& req, ServiceContext& ctx, bool subscribe) {
  if (auto refused = CheckAppId(req, ctx)) return *refused;
  std::optional<Reply> refused;
  Account* a = SessionAccount(req, ctx, refused);
  if (!a) return *refused;
  const std::string token = Text(req, "reg_token");
  if (token.empty()) return Reply::Result(false, kBadRequest, "reg_token is required");
  auto topics = ReadTopics(Text(req, "topics"));
  if (!topics) return Reply::Result(false, kBadRequest, "invalid topics");
  // Topics belong to the registration token, not to the account. Indexing creates an empty list
  // for a new token, so this comes after the checks.
  auto& held = ctx.State<AccountState>().topics[token];
  for (const auto& t : *topics) {
    auto it = std::find(held.begin(), held.end(), t);
    // push_back may invalidate the iterator. The next line tests subscribe first and so does not
    // touch it, and each topic starts with a new search.
    if (subscribe && it == held.end()) held.push_back(t);
    if (!subscribe && it != held.end()) held.erase(it);
  }
  return Reply::Result(true, kSuccess, "");
}

}  // namespace

void RegisterUpkeepRoutes(RouteTable& table) {
  table.Add("POST", UmsPath("api/bindAccount"), BindAccount);
  table.Add("POST", UmsPath("api/findBackPassword"), FindBackPassword);
  table.Add("POST", UmsPath("api/resetPwd"), ResetPwd);
  table.Add("GET", UmsPath("api/security/findback/questions"), FindbackQuestions);
  table.Add("POST", UmsPath("api/security/check"), SecurityCheck);
  table.Add("GET", UmsPath("api/security/user/questions"), UserQuestions);
  table.Add("POST", UmsPath("api/security/user/update"), SecurityUpdate);
  table.Add("POST", UmsPath("api/avatar/upload"), AvatarUpload);
  // A prefix route, because the picture's id is part of the path. The text must equal the prefix
  // that AvatarFile cuts off, and it hangs from the root, not from "/ums/".
  table.AddPrefix("GET", "/avatar/", AvatarFile);
  table.Add("DELETE", UmsPath("api/delUser"), DelUser);
  table.Add("DELETE", UmsPath("api/delete"), Delete);
  table.Add("POST", UmsPath("api/notification/uploadDeviceId"), UploadDeviceId);
  // Topics takes a third argument that a route handler does not have, so each lambda fixes it for
  // its own path.
  table.Add("POST", RootPath("task/notification/subscribe"), [](const Request& r, ServiceContext& c) { return Topics(r, c, true); });
  table.Add("POST", RootPath("task/notification/unsubscribe"), [](const Request& r, ServiceContext& c) { return Topics(r, c, false); });
}

}  // namespace account_service
