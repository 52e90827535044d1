#pragma once
// Boxed values and the runtime's composite format: "{index[,alignment][:format]}" with "{{" and
// "}}" for literal braces, and the runtime's numeric format strings (standard specifiers C, D,
// E, F, G, N, P, R, X and custom patterns such as "0.00" or "#,##0"), in the invariant culture.
//
// Floats are formatted from 7 significant digits and doubles from 15 (17 for "R" or precisions
// above 15), as the runtime did; negative zero prints without a sign.
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace Ovix {

// A malformed composite format, a placeholder without argument, or a bad numeric format.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Boxed;

namespace detail {
template <class T>
concept BoxInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                     !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                     !std::same_as<T, char32_t>;

template <class T>
concept HasMemberToString = requires(const T& v) {
  { v.ToString() } -> std::convertible_to<std::string>;
};
}  // namespace detail

// A value as the runtime's "object" parameters carry it: null, bool, a character, an integer
// (with its width), float, double, string, or the text of anything with a ToString().
class Boxed {
 public:
  enum class Kind : uint8_t { Null, Bool, Char, Signed, Unsigned, Single, Double, String };

  Boxed() noexcept = default;
  Boxed(std::nullptr_t) noexcept {}
  Boxed(bool v) : value_(v) {}
  Boxed(char c) : value_(static_cast<char32_t>(static_cast<unsigned char>(c))) {}
  Boxed(char16_t c) : value_(static_cast<char32_t>(c)) {}
  Boxed(char32_t c) : value_(c) {}
  template <detail::BoxInteger T>
  Boxed(T v) : bits_(static_cast<uint8_t>(sizeof(T) * 8)) {
    if constexpr (std::is_signed_v<T>) value_ = static_cast<int64_t>(v);
    else value_ = static_cast<uint64_t>(v);
  }
  template <class E>
    requires std::is_enum_v<E>
  Boxed(E e) : Boxed(static_cast<std::underlying_type_t<E>>(e)) {}
  Boxed(float v) : value_(v) {}
  Boxed(double v) : value_(v) {}
  // A null pointer boxes as null.
  Boxed(const char* s) {
    if (s) value_ = std::string(s);
  }
  Boxed(std::string s) : value_(std::move(s)) {}
  Boxed(std::string_view s) : value_(std::string(s)) {}
  Boxed(const std::optional<std::string>& s) {
    if (s) value_ = *s;
  }
  // Anything with a ToString() boxes as its text, taken now.
  template <class T>
    requires(detail::HasMemberToString<T> && !std::same_as<std::remove_cvref_t<T>, Boxed>)
  Boxed(const T& v) : value_(std::string(v.ToString())) {}
  template <class T>
    requires detail::HasMemberToString<T>
  Boxed(const std::shared_ptr<T>& p) {
    if (p) value_ = std::string(p->ToString());
  }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool IsNull() const { return kind() == Kind::Null; }
  // Width in bits of an integer (8, 16, 32 or 64); 0 for other kinds.
  int bits() const { return bits_; }

  // The default text (null gives the empty string; bools read True and False).
  std::string ToString() const;
  // The text for a format string; throws FormatError when the format does not suit the value.
  std::string ToString(std::string_view format) const;
  void AppendTo(std::string& out, std::string_view format = {}) const;

 private:
  std::variant<std::monostate, bool, char32_t, int64_t, uint64_t, float, double, std::string> value_;
  uint8_t bits_ = 0;
};

using BoxedArgs = std::span<const Boxed>;

template <class T>
concept Boxable = std::constructible_from<Boxed, const T&>;

// Appends `format` with its placeholders replaced; throws FormatError (the output then holds a
// partial result).
void AppendComposite(std::string& out, std::string_view format, BoxedArgs args);
std::string CompositeFormat(std::string_view format, BoxedArgs args);

// Numeric formatting on its own ("F2", "X8", "0.##", ...); throws FormatError.
void AppendNumber(std::string& out, int64_t value, int bits, std::string_view format);
void AppendNumber(std::string& out, uint64_t value, int bits, std::string_view format);
void AppendNumber(std::string& out, double value, std::string_view format);
void AppendNumber(std::string& out, float value, std::string_view format);

}  // namespace Ovix
