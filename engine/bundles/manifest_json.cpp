/*
 * Parses the JSON manifest of a bundle set in one forward pass, without building a document tree.
 * A cursor moves over the caller's bytes; the top-level object sends "bundles" and "dependencies"
 * to their own readers and other members to a skipper that still checks their syntax. Each failure
 * is thrown as std::runtime_error, so a caller gets either a complete manifest or an exception.
 * Strings come back as short-lived views that may share one scratch buffer, so a view must be used
 * or copied before the next string is read.
 */
#include "engine/bundles/manifest_json.h"

#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

namespace {

// Bytes that stand for themselves inside a string: printable ASCII other than '"' and '\\'.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  // Control characters and bytes from 0x80 up stay false, which sends them to the slower checks in
  // String(). 0x7F counts as plain, since JSON forbids only characters below 0x20.
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<size_t>(c)] = c != '"' && c != '\\';
  return t;
}();

// Reads the manifest straight into its two lists. The grammar is strict JSON (a leading UTF-8
// byte-order mark is skipped, strings must be well-formed UTF-8, a number too large for a double
// is refused, a NUL byte between tokens ends the text); values of other members are checked and
// skipped.
class ManifestReader {
 public:
  // Only pointers are kept, so the text must outlive the reader.
  explicit ManifestReader(std::span<const uint8_t> text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // Good for one call per reader, since the result is moved out of the members.
  std::shared_ptr<AssetBundleManifest> Read() {
    if (p_ != end_ && *p_ == 0xEF) {
      // 0xEF cannot start a JSON token, so it is either a whole byte-order mark or an error.
      if (end_ - p_ < 3 || p_[1] != 0xBB || p_[2] != 0xBF) Syntax("a broken byte-order mark");
      p_ += 3;
    }
    const uint8_t c = Token();
    if (c == '{') {
      TopObject();
    } else if (c == '[') {
      Wrong("type must be object, but is array");
    } else {
      // Scanned before the type is rejected, so `tru` is reported as malformed and `true` as the
      // wrong type.
      Scalar();
      Wrong("type must be object");
    }
    SkipSpace();
    // Bytes after a terminating NUL are not looked at.
    if (p_ != end_ && *p_ != 0) Syntax("text after the manifest");
    if (!bundles_) throw std::runtime_error("the manifest has no \"bundles\" list");
    return std::make_shared<AssetBundleManifest>(std::move(*bundles_), std::move(deps_));
  }

 private:
  enum class Kind { String, Other };

  [[noreturn]] void Syntax(const char* what) const {
    // The offset is zero-based, counts a byte-order mark, and is taken from wherever the cursor
    // stands at the throw.
    throw std::runtime_error("malformed manifest at byte " + std::to_string(p_ - begin_) + ": " + what);
  }
  [[noreturn]] static void Wrong(const char* what) { throw std::runtime_error(what); }

  void SkipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  // The first byte of the next token (a NUL byte matches none).
  uint8_t Token() {
    SkipSpace();
    if (p_ == end_) Syntax("unexpected end of the text");
    // The byte is looked at, not consumed; callers advance past it themselves.
    return *p_;
  }
  void Expect(uint8_t c, const char* what) {
    if (Token() != c) Syntax(what);
    ++p_;
  }

  void TopObject() {
    // Entered at the '{'. When a known member is repeated, the later one replaces the earlier,
    // because both lists are reset before they are filled.
    ++p_;
    if (Token() == '}') {
      ++p_;
      return;
    }
    for (;;) {
      const std::string_view key = Key();
      // Decided before the value is read, because `key` may point into the scratch buffer that the
      // next string overwrites.
      const bool isBundles = key == "bundles", isDeps = key == "dependencies";
      Expect(':', "expected ':' after a member name");
      const uint8_t c = Token();
      if (isBundles) {
        if (c == '[') {
          bundles_.emplace();
          NameList(*bundles_);
        } else if (c == '{') {
          Wrong("not a list of names");
        } else {
          Wrong(Scalar() == Kind::String ? "not a list of names" : "a name is not a string");
        }
      } else if (isDeps) {
        if (c == '{') {
          DependencyMap();
        } else if (c == '[') {
          Wrong("dependencies is not a map of lists");
        } else if (c == 'n') {
          Scalar();
          if (!null_) Wrong("dependencies is not a map of lists");
          deps_.clear();  // "dependencies": null lists none
        } else {
          Scalar();
          Wrong("dependencies is not a map of lists");
        }
      } else {
        SkipValue();
      }
      if (!NextMember('}')) return;
    }
  }

  void DependencyMap() {
    ++p_;
    deps_.clear();
    if (Token() == '}') {
      ++p_;
      return;
    }
    for (;;) {
      // The key is copied before the names are read, as they may overwrite its view. The reference
      // stays valid while the list fills, since nothing else is inserted into the map meanwhile.
      std::vector<std::string>& list = deps_[std::string(Key())];
      Expect(':', "expected ':' after a member name");
      const uint8_t c = Token();
      if (c == '[') {
        // A repeated bundle name finds its earlier list here; clearing it makes the last one
        // count.
        list.clear();
        NameList(list);
      } else if (c == '{') {
        Wrong("not a list of names");
      } else {
        Wrong(Scalar() == Kind::String ? "not a list of names" : "a name is not a string");
      }
      if (!NextMember('}')) return;
    }
  }

  // A list of names, at its '['.
  void NameList(std::vector<std::string>& out) {
    ++p_;
    if (Token() == ']') {
      ++p_;
      return;
    }
    for (;;) {
      const uint8_t c = Token();
      if (c == '"') {
        out.emplace_back(String());
      } else if (c == '[' || c == '{') {
        Wrong("not a list of names");
      } else {
        // A trailing comma, as in ["a",], ends up here with ']' and is refused as a missing value.
        Scalar();
        Wrong("a name is not a string");
      }
      if (!NextMember(']')) return;
    }
  }

  // After a member or element: true at ',' (the next one follows), false at the closing byte.
  bool NextMember(uint8_t close) {
    const uint8_t c = Token();
    ++p_;
    if (c == ',') return true;
    if (c == close) return false;
    // Steps back so that the reported offset is that of the offending byte.
    --p_;
    Syntax(close == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
  }

  std::string_view Key() {
    if (Token() != '"') Syntax("expected a member name");
    return String();
  }

  // Any value, checked and dropped; nesting is kept on a stack of closing bytes, not the call stack.
  void SkipValue() {
    // Costs one byte per open level, so deep nesting cannot exhaust the call stack. For {"a":[1]}
    // it grows to "}" and then "}]"; after the 1, the ']' and '}' each pop one and the value is
    // complete.
    std::string open;
    for (;;) {
      const uint8_t c = Token();
      if (c == '{' || c == '[') {
        ++p_;
        const uint8_t close = c == '{' ? '}' : ']';
        // An empty container is already a finished value, so it drops to the closing loop without
        // being pushed.
        if (Token() == close) {
          ++p_;
        } else {
          open.push_back(static_cast<char>(close));
          if (close == '}') {
            Key();
            Expect(':', "expected ':' after a member name");
          }
          // In an object the first key and colon are consumed by now, so the next round starts at
          // a value in both cases.
          continue;
        }
      } else {
        Scalar();
      }
      // After a value: close what ends here, or go on to the next member.
      for (;;) {
        // The comma or bracket after the skipped value is left for the caller's NextMember.
        if (open.empty()) return;
        const auto close = static_cast<uint8_t>(open.back());
        if (!NextMember(close)) {
          open.pop_back();
          continue;
        }
        if (close == '}') {
          Key();
          Expect(':', "expected ':' after a member name");
        }
        break;
      }
    }
  }

  // A string, number or literal at the next token.
  Kind Scalar() {
    // Reset for each scalar, so the flag describes the latest one only.
    null_ = false;
    const uint8_t c = Token();
    if (c == '"') {
      String();
      return Kind::String;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number();
    } else if (c == 't') {
      Literal("true");
    } else if (c == 'f') {
      Literal("false");
    } else if (c == 'n') {
      Literal("null");
      null_ = true;
    } else {
      Syntax("expected a value");
    }
    return Kind::Other;
  }

  void Literal(std::string_view word) {
    // The length test comes first so the comparison stays inside the buffer. Only the word itself
    // is matched; in `truex` the x is refused by whatever reads next.
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(reinterpret_cast<const char*>(p_), word.size()) != word)
      Syntax("invalid literal");
    p_ += word.size();
  }

  static bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }
  size_t Digits() {
    const uint8_t* from = p_;
    while (p_ != end_ && Digit(*p_)) ++p_;
    // May be zero; callers that need a digit check for it.
    return static_cast<size_t>(p_ - from);
  }

  void Number() {
    const uint8_t* from = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_ || !Digit(*p_)) Syntax("invalid number");
    // A leading zero stands alone, so in 01 the 1 is left over and refused as a missing separator.
    const size_t whole = *p_ == '0' ? (++p_, 1) : Digits();
    bool real = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (Digits() == 0) Syntax("invalid number");
      real = true;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (Digits() == 0) Syntax("invalid number");
      real = true;
    }
    // Up to 19 digits fit a 64-bit integer or at least a finite double; others must stay finite.
    if (!real && whole <= 19) return;
    // strtod needs NUL-terminated text, which the input does not promise.
    std::string token(reinterpret_cast<const char*>(from), static_cast<size_t>(p_ - from));
    // strtod follows the C locale's decimal point. Where that is a comma, 1.5e400 would be read as
    // just 1 and pass as finite.
    if (const char* point = std::localeconv()->decimal_point; point && *point && *point != '.')
      for (char& ch : token)
        if (ch == '.') ch = *point;
    // 1e400 becomes infinity and is refused; 1e-400 underflows to a finite value and passes.
    if (!std::isfinite(std::strtod(token.c_str(), nullptr))) Syntax("number out of range");
  }

  // A string at its opening quote: its decoded text, valid until the next string is read.
  std::string_view String() {
    const uint8_t* from = ++p_;
    while (p_ != end_ && kPlain[*p_]) ++p_;
    if (p_ != end_ && *p_ == '"') return std::string_view(reinterpret_cast<const char*>(from), static_cast<size_t>(p_++ - from));
    scratch_.assign(reinterpret_cast<const char*>(from), static_cast<size_t>(p_ - from));
    for (;;) {
      if (p_ == end_) Syntax("a string without its closing quote");
      const uint8_t c = *p_;
      if (kPlain[c]) {
        scratch_.push_back(static_cast<char>(c));
        ++p_;
      } else if (c == '"') {
        ++p_;
        return scratch_;
      } else if (c == '\\') {
        Escape();
      } else if (c < 0x20) {
        Syntax("a control character in a string");
      } else {
        Utf8();
      }
    }
  }

  int Hex4() {
    // Entered just past the 'u'; the four digits give a value from 0 to 0xFFFF.
    if (end_ - p_ < 4) Syntax("'\\u' without four hex digits");
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t c = *p_++;
      v <<= 4;
      if (Digit(c)) v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else Syntax("'\\u' without four hex digits");
    }
    return v;
  }

  void Escape() {
    // Entered at the backslash; appends the decoded character to the scratch buffer.
    ++p_;
    if (p_ == end_) Syntax("a string without its closing quote");
    const uint8_t c = *p_++;
    switch (c) {
      case '"': scratch_.push_back('"'); return;
      case '\\': scratch_.push_back('\\'); return;
      case '/': scratch_.push_back('/'); return;
      case 'b': scratch_.push_back('\b'); return;
      case 'f': scratch_.push_back('\f'); return;
      case 'n': scratch_.push_back('\n'); return;
      case 'r': scratch_.push_back('\r'); return;
      case 't': scratch_.push_back('\t'); return;
      case 'u': break;
      default: Syntax("an unknown escape");
    }
    int code = Hex4();
    if (code >= 0xDC00 && code <= 0xDFFF) Syntax("a low surrogate without its high one");
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') Syntax("a high surrogate without its low one");
      p_ += 2;
      const int low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) Syntax("a high surrogate without its low one");
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // largest pair gives 0x10FFFF, so four UTF-8 bytes are enough below.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (code < 0x80) {
      scratch_.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      scratch_.push_back(static_cast<char>(0xC0 | (code >> 6)));
      scratch_.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      scratch_.push_back(static_cast<char>(0xE0 | (code >> 12)));
      scratch_.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      scratch_.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      scratch_.push_back(static_cast<char>(0xF0 | (code >> 18)));
      scratch_.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      scratch_.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      scratch_.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // One multi-byte UTF-8 sequence, well-formed (no overlong form, surrogate or code past U+10FFFF).
  void Utf8() {
    const uint8_t c = *p_;
    int more = 0;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      // The narrowed second byte rules out overlong forms after E0 and F0, surrogates after ED,
      // and codes past U+10FFFF after F4. Lead bytes C0, C1 and F5 up, and stray continuation
      // bytes, match no branch.
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      Syntax("ill-formed UTF-8");
    }
    // The remaining count includes the lead byte, so a three-byte sequence (more = 2) needs at
    // least 3 bytes left.
    if (end_ - p_ <= more) Syntax("ill-formed UTF-8");
    for (int i = 1; i <= more; ++i) {
      const uint8_t b = p_[i];
      if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) Syntax("ill-formed UTF-8");
    }
    // Appended only once the whole sequence has been checked.
    scratch_.append(reinterpret_cast<const char*>(p_), static_cast<size_t>(more + 1));
    p_ += more + 1;
  }

  const uint8_t* begin_;
  // The next unread byte; it never passes end_, and each read through it needs that check first.
  const uint8_t* p_;
  const uint8_t* end_;
  bool null_ = false;  // the last scalar was null
  // Holds the latest string that could not be returned as a view of the input; reading another
  // such string overwrites it.
  std::string scratch_;
  // Optional, so that a missing "bundles" member, which is an error, differs from an empty list,
  // which is accepted.
  std::optional<std::vector<std::string>> bundles_;
  std::map<std::string, std::vector<std::string>> deps_;
};

}  // namespace

// The manifest owns copies of its names, so `json` has to stay valid only during the call.
std::shared_ptr<AssetBundleManifest> ParseManifestJson(std::span<const uint8_t> json) { return ManifestReader(json).Read(); }

}  // namespace engine
