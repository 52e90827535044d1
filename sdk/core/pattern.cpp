/*
 * Compiles regular expressions with PCRE2 and tells whether one occurs anywhere in a text. Compile
 * returns a shared immutable pattern, or null with a message. Search runs it with the calling
 * thread's own match state, so threads can share a pattern without locking. Work limits turn a
 * runaway match into Result::Limit.
 */
#include "sdk/core/pattern.h"

// Must precede the header, which uses it to map the generic pcre2_ names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace com::zarn::sdk {

struct Pattern::Code {
  pcre2_code* code = nullptr;
};

namespace {

// One match context, JIT stack and match block per thread, shared by every pattern.
struct MatchEnv {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* data = nullptr;
  MatchEnv() {
    context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, Pattern::kMatchLimit);
    pcre2_set_depth_limit(context, Pattern::kDepthLimit);
    jit_stack = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);
    // Without a JIT stack of its own the match falls back to PCRE2's small default one.
    if (jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
    // One pair of offsets is enough, as only the fact of a match is reported.
    data = pcre2_match_data_create(1, nullptr);
  }
  ~MatchEnv() {
    pcre2_match_data_free(data);
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
};

// Created on a thread's first search and freed when the thread ends.
MatchEnv& Env() {
  thread_local MatchEnv env;
  return env;
}

}  // namespace

Pattern::Pattern(std::string source, Code* code) : source_(std::move(source)), code_(code) {}

Pattern::~Pattern() {
  pcre2_code_free(code_->code);
  delete code_;
}

std::shared_ptr<const Pattern> Pattern::Compile(std::string_view source, std::string* error) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  // Matching on invalid UTF is enabled, so malformed bytes in a subject do not make the search
  // fail; they simply match nothing.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
  if (!code) {
    if (error) {
      PCRE2_UCHAR buf[256];
      pcre2_get_error_message(err, buf, sizeof(buf));
      *error = std::string(reinterpret_cast<const char*>(buf)) + " at offset " + std::to_string(offset);
    }
    return nullptr;
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // interpreted when JIT is unavailable
  return std::shared_ptr<const Pattern>(new Pattern(std::string(source), new Code{code}));
}

Pattern::Result Pattern::Search(std::string_view subject) const {
  MatchEnv& env = Env();
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, env.data, env.context);
  // Zero is a match too: it means that the pattern has more groups than the single offset pair can
  // hold.
  if (rc >= 0) return Result::Match;
  switch (rc) {
    case PCRE2_ERROR_NOMATCH: return Result::NoMatch;
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    // Hitting a limit leaves the answer open, so it is kept apart from NoMatch.
    case PCRE2_ERROR_JIT_STACKLIMIT: return Result::Limit;
    default: return Result::Error;
  }
}

}  // namespace com::zarn::sdk
