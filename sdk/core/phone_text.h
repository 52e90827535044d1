#pragma once
// The phone account text: "<dialling code>-<number>".
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace com::zarn::sdk {

std::string PhoneText(int32_t p_idd, const std::string& p_number);
// The code and the number (the text between the first '-' and the next one); nothing without a
// '-' or when the code is not an integer.
std::optional<std::pair<int32_t, std::string>> SplitPhoneText(const std::string& p_text);

}  // namespace com::zarn::sdk
