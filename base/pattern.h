#pragma once
// Regular expressions on PCRE2 (UTF-8, Unicode classes), every match under a match limit that
// grows with the subject: kMatchLimit steps for a subject of up to 100 code units, kMatchLimit
// more for every further 100 (MatchLimitFor). The same bound holds for the backtracking depth.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class Pattern {
 public:
  // Backtracking points one match may use on a subject of up to 100 code units; past the limit
  // the match stops with Result::Limit.
  static constexpr uint32_t kMatchLimit = 10'000;
  static constexpr uint32_t kDepthLimit = 10'000;
  // The match limit for a subject of `length` code units (UTF-8 bytes).
  static uint32_t MatchLimitFor(size_t length);

  enum class Result { Match, NoMatch, Limit, Error };

  // One match: byte offsets into the subject of the whole match (group 0) and of each
  // capturing group; a group that took no part is unset.
  struct Group {
    static constexpr size_t npos = std::string_view::npos;
    size_t begin = npos;
    size_t end = npos;
    bool matched() const { return begin != npos; }
    size_t length() const { return matched() ? end - begin : 0; }
  };
  struct Match {
    std::vector<Group> groups;
    const Group& operator[](size_t i) const { return groups.at(i); }
    // The text of group i ("" when it took no part).
    std::string_view Text(std::string_view subject, size_t i = 0) const {
      const Group& g = groups.at(i);
      return g.matched() ? subject.substr(g.begin, g.end - g.begin) : std::string_view();
    }
  };

  // Null, with the reason, for a pattern that does not compile.
  static std::shared_ptr<const Pattern> Compile(std::string_view source, std::string* error = nullptr);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Whether the pattern matches anywhere in the subject (anchors are the pattern's own).
  Result Search(std::string_view subject) const;
  bool Matches(std::string_view subject) const { return Search(subject) == Result::Match; }

  // The first match starting at or after byte `start`.
  Result Find(std::string_view subject, Match& out, size_t start = 0) const;
  // Every match, left to right and not overlapping; after an empty match the next one may not
  // be empty at the same place. `each` returns false to stop. Match when `each` saw at least
  // one match and the walk ended normally; Limit or Error when a step stopped there (the
  // matches before it were seen).
  Result ForEach(std::string_view subject, const std::function<bool(const Match&)>& each) const;
  // Every match, as ForEach; `out` holds the matches found before any Limit or Error.
  Result FindAll(std::string_view subject, std::vector<Match>& out) const;

  // Capturing groups in the pattern (group 0 not counted).
  size_t GroupCount() const;
  const std::string& source() const { return source_; }

 private:
  struct Code;
  Pattern(std::string source, std::unique_ptr<Code> code);
  Result Run(std::string_view subject, size_t start, uint32_t options, Match* out) const;
  std::string source_;
  std::unique_ptr<Code> code_;
};

}  // namespace base
