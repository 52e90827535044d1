/*
 * Compiles regular expressions into immutable shared objects and runs them with bounded effort.
 * Search, Find and ForEach all go through Run, which calls pcre2_match and turns its return code
 * into a Result; FindAll collects what ForEach passes on. The mutable matching state lives in a
 * per-thread environment, so threads using the same Pattern don't share it. Run sets the limits
 * there before each match, because the previous user may have been another pattern or a subject of
 * another length.
 */
#include "base/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <limits>

namespace base {

// Keeps the PCRE2 types out of the header and owns the compiled code.
struct Pattern::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

// One match context, JIT stack and one-pair match block per thread, shared by every pattern.
struct MatchEnv {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* data = nullptr;
  MatchEnv() {
    context = pcre2_match_context_create(nullptr);
    jit_stack = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);
    // If no JIT stack could be made, JIT code runs on PCRE2's small default stack.
    if (jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
    // One offset pair is enough for a yes-or-no search, which never reads the offsets.
    data = pcre2_match_data_create(1, nullptr);
  }
  ~MatchEnv() {
    pcre2_match_data_free(data);
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
  MatchEnv(const MatchEnv&) = delete;
  MatchEnv& operator=(const MatchEnv&) = delete;
};

MatchEnv& Env() {
  thread_local MatchEnv env;
  return env;
}

uint32_t Scaled(uint32_t per_block, size_t length) {
  // Rounds up to blocks of 100, with at least one: length 101 gives 200 / 100 = 2 blocks, so
  // 10,000 per block becomes 20,000. The product is formed in 64 bits and then capped, so long
  // subjects don't wrap to a small limit.
  uint64_t blocks = length <= 100 ? 1 : (static_cast<uint64_t>(length) + 99) / 100;
  uint64_t limit = blocks * per_block;
  return limit > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(limit);
}

Pattern::Result FromCode(int rc) {
  // Zero is a match too: PCRE2 returns it when the block has too few pairs for the groups, as
  // happens with the one-pair block.
  if (rc >= 0) return Pattern::Result::Match;
  switch (rc) {
    case PCRE2_ERROR_NOMATCH: return Pattern::Result::NoMatch;
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT: return Pattern::Result::Limit;
    default: return Pattern::Result::Error;
  }
}

struct MatchDataFree {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

// The byte after the code point that starts at `i` (a stray continuation byte counts alone).
size_t NextCodePoint(std::string_view s, size_t i) {
  // Steps at least one byte even on malformed text, so the walk in ForEach moves forward.
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

uint32_t Pattern::MatchLimitFor(size_t length) { return Scaled(kMatchLimit, length); }

Pattern::Pattern(std::string source, std::unique_ptr<Code> code) : source_(std::move(source)), code_(std::move(code)) {}

// Defined here because destroying the unique_ptr needs the complete Code type.
Pattern::~Pattern() = default;

std::shared_ptr<const Pattern> Pattern::Compile(std::string_view source, std::string* error) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  // Line feed is the only newline: '.' matches everything else, '\r' included.
  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(pcre2_compile_context_create(nullptr),
                                                                                         &pcre2_compile_context_free);
  if (!context || pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF) != 0) {
    if (error) *error = "no compile context";
    return nullptr;
  }
  // PCRE2_MATCH_INVALID_UTF lets a subject with malformed UTF-8 be searched instead of failing
  // with an error; PCRE2_UCP makes classes such as \w follow Unicode.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &offset, context.get());
  if (!code) {
    if (error) {
      PCRE2_UCHAR buf[256];
      pcre2_get_error_message(err, buf, sizeof(buf));
      *error = std::string(reinterpret_cast<const char*>(buf)) + " at offset " + std::to_string(offset);
    }
    return nullptr;
  }
  auto owned = std::make_unique<Code>();
  owned->code = code;
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // interpreted when JIT is unavailable
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<const Pattern>(new Pattern(std::string(source), std::move(owned)));
}

size_t Pattern::GroupCount() const {
  uint32_t n = 0;
  pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &n);
  return n;
}

Pattern::Result Pattern::Run(std::string_view subject, size_t start, uint32_t options, Match* out) const {
  MatchEnv& env = Env();
  pcre2_set_match_limit(env.context, MatchLimitFor(subject.size()));
  pcre2_set_depth_limit(env.context, Scaled(kDepthLimit, subject.size()));
  auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
  if (!out) return FromCode(pcre2_match(code_->code, s, subject.size(), start, options, env.data, env.context));

  // Allocated per call and sized for this pattern's groups. The offsets are copied to `out` before
  // it is freed, so a ForEach callback may itself run patterns.
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
  if (!data) return Result::Error;
  int rc = pcre2_match(code_->code, s, subject.size(), start, options, data.get(), env.context);
  // On this path `out` keeps its former contents.
  if (rc < 0) return FromCode(rc);
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
  size_t groups = GroupCount() + 1;
  out->groups.assign(groups, Group{});
  for (size_t i = 0; i < groups && i < pcre2_get_ovector_count(data.get()); ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    out->groups[i].begin = ov[2 * i];
    out->groups[i].end = ov[2 * i + 1];
  }
  // A \K inside an assertion can set the start after the end; such a match has no text.
  if (out->groups[0].end < out->groups[0].begin) return Result::Error;
  return Result::Match;
}

Pattern::Result Pattern::Search(std::string_view subject) const { return Run(subject, 0, 0, nullptr); }

Pattern::Result Pattern::Find(std::string_view subject, Match& out, size_t start) const {
  if (start > subject.size()) return Result::NoMatch;
  // The whole subject is passed with an offset, not a substring, so lookbehind sees the text
  // before `start` and '^' does not match there merely because the search begins there.
  return Run(subject, start, 0, &out);
}

Pattern::Result Pattern::ForEach(std::string_view subject, const std::function<bool(const Match&)>& each) const {
  bool any = false;
  size_t start = 0;
  uint32_t options = 0;
  Match m;
  while (start <= subject.size()) {
    Result r = Run(subject, start, options, &m);
    if (r == Result::NoMatch) {
      // A plain search that finds nothing ends the walk. A failed retry after an empty match only
      // means nothing longer starts at this spot.
      if (options == 0) break;
      // No non-empty match where the empty one was: go on one code point further.
      options = 0;
      if (start >= subject.size()) break;
      start = NextCodePoint(subject, start);
      continue;
    }
    if (r != Result::Match) return r;
    any = true;
    if (!each(m)) return Result::Match;
    start = m.groups[0].end;
    // After an empty match the next try must be non-empty and start at the same byte, or the same
    // empty match would repeat forever. For "a*" on "baaa": empty at 0, the retry at 0 fails, the
    // start moves to 1, and "aaa" is found there.
    options = m.groups[0].begin == m.groups[0].end ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  }
  return any ? Result::Match : Result::NoMatch;
}

Pattern::Result Pattern::FindAll(std::string_view subject, std::vector<Match>& out) const {
  out.clear();
  return ForEach(subject, [&](const Match& m) {
    out.push_back(m);
    return true;
  });
}

}  // namespace base
