#pragma once
// Value texts of the preference stores: numbers as the runtime writes and parses them (invariant
// culture), bools as True and False.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace prefs_text {

// The runtime's default float text (up to 7 significant digits).
std::string FloatText(float v);
std::optional<float> ParseFloat(std::string_view s);
std::optional<int32_t> ParseInt(std::string_view s);
std::optional<uint32_t> ParseUInt(std::string_view s);
std::optional<int64_t> ParseLong(std::string_view s);
std::optional<uint64_t> ParseULong(std::string_view s);
// "True" or "False" in any letter case, with white space around.
std::optional<bool> ParseBool(std::string_view s);

}  // namespace prefs_text
