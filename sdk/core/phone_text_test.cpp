/*
 * Checks the joined phone text and, through a table of inputs, how splitting treats extra, missing
 * and misplaced dashes.
 */
#include "sdk/core/phone_text.h"

#include <gtest/gtest.h>

namespace com::zarn::sdk {
namespace {

TEST(PhoneTextTest, BuildsAndSplitsTheAccountText) {
  EXPECT_EQ(PhoneText(44, "7700900"), "44-7700900");
  using Parts = std::optional<std::pair<int32_t, std::string>>;
  // An empty number is accepted, as in "1-", but an empty code is no integer.
  struct Case {
    const char* text;
    Parts parts;
  } cases[] = {
      {"86-1234567", Parts{{86, "1234567"}}},
      {"1-", Parts{{1, ""}}},
      {"86-123-456", Parts{{86, "123"}}},
      {"861234567", std::nullopt},
      {"x-123", std::nullopt},
      {"-123", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitPhoneText(c.text), c.parts) << c.text;
}

}  // namespace
}  // namespace com::zarn::sdk
