#pragma once
// The runtime's strings count UTF-16 code units; ours are UTF-8. These helpers convert and
// count the way the original runtime did. Invalid UTF-8 bytes count as one U+FFFD each.
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

std::u16string ToUtf16(std::string_view utf8);
std::string FromUtf16(std::u16string_view utf16);
// Number of UTF-16 code units of the text (a code point above U+FFFF counts 2).
size_t Utf16Length(std::string_view utf8);
// The first `units` UTF-16 code units, as UTF-8 (a split surrogate pair is dropped).
std::string Utf16Prefix(std::string_view utf8, size_t units);
// Appends the code point as UTF-8; a surrogate or a value above U+10FFFF becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace base
