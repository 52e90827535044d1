/*
 * Sorts the list in three passes: one byte key per entry, a stable sort of indices over those
 * keys, then a move of the pointers into a new vector. The language code picks the ICU collator,
 * with the root locale as the fallback for both an unusable code and a failed collator.
 */
#include "sdk/core/region_order.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/sortkey.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>

namespace com::zarn::sdk {
namespace {

icu::Locale LocaleOf(const std::string& language) {
  if (language.empty()) return icu::Locale::getRoot();
  std::string tag = language;
  // Language tags are written with hyphens, so "zh_CN" is looked up as "zh-CN".
  std::replace(tag.begin(), tag.end(), '_', '-');
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status) || locale.isBogus()) return icu::Locale::getRoot();
  return locale;
}

std::unique_ptr<icu::Collator> CollatorFor(const std::string& language) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(LocaleOf(language), status));
  if (U_FAILURE(status) || !collator) {
    // ICU calls return at once when the status already holds a failure, so the second attempt
    // needs a cleared one.
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) collator.reset();
  }
  return collator;
}

}  // namespace

void SortRegionsByName(std::vector<std::shared_ptr<RegionInfo>>& regions, const std::string& language) {
  auto collator = CollatorFor(language);
  // One sort key per entry (bytes compared with memcmp give the collation order); without a
  // collator the UTF-8 bytes themselves.
  std::vector<std::string> keys(regions.size());
  for (size_t i = 0; i < regions.size(); ++i) {
    if (!regions[i]) continue;
    const std::string& name = regions[i]->name;
    if (!collator) {
      keys[i] = name;
      continue;
    }
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    // With no buffer this call only measures. The length counts the terminating zero byte, which
    // is dropped below once the key is written.
    int32_t n = collator->getSortKey(text, nullptr, 0);
    std::string key(static_cast<size_t>(std::max(n, 0)), '\0');
    if (n > 0) collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), n);
    if (!key.empty() && key.back() == '\0') key.pop_back();
    keys[i] = std::move(key);
  }
  std::vector<size_t> order(regions.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // Two nulls compare as equal, which keeps this a valid strict ordering and stops keys of null
    // entries from being used.
    if (!regions[a] || !regions[b]) return regions[a] && !regions[b];
    return keys[a] < keys[b];
  });
  std::vector<std::shared_ptr<RegionInfo>> sorted;
  sorted.reserve(regions.size());
  for (size_t i : order) sorted.push_back(std::move(regions[i]));
  regions = std::move(sorted);
}

}  // namespace com::zarn::sdk
