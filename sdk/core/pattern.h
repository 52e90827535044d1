#pragma once
// Regular expressions on PCRE2 (UTF-8, Unicode classes), every match under a match limit.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace com::zarn::sdk {

class Pattern {
 public:
  // Backtracking points one match may use; past that it stops with Result::Limit.
  static constexpr uint32_t kMatchLimit = 10'000;
  static constexpr uint32_t kDepthLimit = 10'000;

  enum class Result { Match, NoMatch, Limit, Error };

  // Null, with the reason, for a pattern that does not compile.
  static std::shared_ptr<const Pattern> Compile(std::string_view source, std::string* error = nullptr);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Whether the pattern matches anywhere in the subject (anchors are the pattern's own).
  Result Search(std::string_view subject) const;
  bool Matches(std::string_view subject) const { return Search(subject) == Result::Match; }
  const std::string& source() const { return source_; }

 private:
  struct Code;
  Pattern(std::string source, Code* code);
  std::string source_;
  Code* code_;
};

}  // namespace com::zarn::sdk
