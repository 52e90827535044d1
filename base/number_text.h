#pragma once
// Number and white-space rules of the original runtime's text parsing (invariant culture).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base::text {

// An integer: optional white space (tab to carriage return, space), an optional sign, ASCII
// digits, optional white space. Null on anything else or on overflow.
std::optional<int32_t> ParseInt32(std::string_view s);
std::optional<int64_t> ParseInt64(std::string_view s);

// A floating-point number: white space, a sign, digits with ',' group separators after the
// first digit, a '.' fraction, an exponent, white space. Null on anything else; an overflow
// gives infinity, an underflow zero.
std::optional<double> ParseDouble(std::string_view s);

// Unicode white space (as the runtime's Trim) removed from both ends.
std::string Trim(std::string_view s);

// ASCII upper case; other bytes unchanged.
std::string AsciiUpper(std::string_view s);

}  // namespace base::text
