/*
 * Joins a dialling code and a number into one text and splits such a text at its first dash,
 * giving nothing when that fails.
 */
#include "sdk/core/phone_text.h"

#include <fmt/format.h>

#include <string_view>

#include "base/number_text.h"

namespace com::zarn::sdk {

std::string PhoneText(int32_t p_idd, const std::string& p_number) { return fmt::format("{0}-{1}", p_idd, p_number); }

std::optional<std::pair<int32_t, std::string>> SplitPhoneText(const std::string& p_text) {
  size_t dash = p_text.find('-');
  if (dash == std::string::npos) return std::nullopt;
  auto idd = base::text::ParseInt32(std::string_view(p_text).substr(0, dash));
  if (!idd) return std::nullopt;
  size_t next = p_text.find('-', dash + 1);
  // For "86-123-456", dash is 2 and next is 6, giving "123".
  return std::make_pair(*idd, p_text.substr(dash + 1, next == std::string::npos ? std::string::npos : next - dash - 1));
}

}  // namespace com::zarn::sdk
