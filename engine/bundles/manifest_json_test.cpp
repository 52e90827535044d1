/*
 * Checks ParseManifestJson by reading the same text in other ways and comparing what comes out.
 * One reference loads a whole nlohmann document; the other, ReferenceSax, follows that library's
 * parse events and also supplies the error wording. Each way ends in a Parsed value or a refusal,
 * and wherever a manifest is built its lists are read back through the accessors. The tests go
 * from hand-picked manifests to JSON edge cases, then to systematic small damage of one text.
 */
#include "engine/bundles/manifest_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Deps = std::map<std::string, std::vector<std::string>>;

// One reading in comparable form. The order of bundles counts because it is a vector; the order of
// dependency keys does not, since Deps is sorted.
struct Parsed {
  std::vector<std::string> bundles;
  Deps deps;
  bool operator==(const Parsed&) const = default;
  // GoogleTest calls this to show a value in a failed comparison. Only the length of a dependency
  // list is printed, so two values that differ just in dependency names look the same.
  friend void PrintTo(const Parsed& p, std::ostream* os) {
    for (const auto& b : p.bundles) *os << b << " ";
    for (const auto& [b, list] : p.deps) *os << b << ":" << list.size() << " ";
  }
};

// The same reading through a whole document, as a reference.
std::optional<Parsed> ReadWithDocument(const std::string& text) {
  try {
    // parse, at and get report trouble by throwing, so malformed text, a missing list and a
    // non-string name all end in the catch below as one refusal.
    auto doc = nlohmann::json::parse(text);
    Parsed p;
    // A null value has no items and lists nothing; a number counts as one item, whose conversion
    // to a list throws.
    if (doc.contains("dependencies"))
      for (const auto& [b, list] : doc.at("dependencies").items()) p.deps[b] = list.get<std::vector<std::string>>();
    p.bundles = doc.at("bundles").get<std::vector<std::string>>();
    // Seen through the manifest: an empty list is no list, and only listed bundles are asked.
    std::erase_if(p.deps, [&](const auto& d) {
      return d.second.empty() || std::find(p.bundles.begin(), p.bundles.end(), d.first) == p.bundles.end();
    });
    return p;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The reading through the library's event parser that the one-pass reader replaced: the
// reference for what is accepted, what is read and the wording of the manifest's own errors.
class ReferenceSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Set once a "bundles" array begins, which keeps a missing list (refused) apart from an empty
  // one (accepted).
  std::optional<std::vector<std::string>> bundles;
  std::map<std::string, std::vector<std::string>> deps;

  bool null() override {
    if (skip_ == 0 && depth_ == 1 && where_ == Where::Deps) {
      deps.clear();  // "dependencies": null lists none
      return true;
    }
    return Scalar(false);
  }
  bool boolean(bool) override { return Scalar(false); }
  bool number_integer(number_integer_t) override { return Scalar(false); }
  bool number_unsigned(number_unsigned_t) override { return Scalar(false); }
  bool number_float(number_float_t, const string_t&) override { return Scalar(false); }
  bool binary(binary_t&) override { return Scalar(false); }
  bool string(string_t& s) override {
    // A name of the bundle list; start_array has already made the vector when this position is
    // reached.
    if (skip_ == 0 && depth_ == 2 && where_ == Where::Bundles) {
      bundles->push_back(std::move(s));
      return true;
    }
    if (skip_ == 0 && depth_ == 3 && where_ == Where::DepList) {
      deps[dep_key_].push_back(std::move(s));
      return true;
    }
    return Scalar(true);
  }

  // An object is the top level, the dependency map, an error where names belong, or the start of a
  // value to skip. Clearing deps makes a repeated "dependencies" replace the earlier map instead
  // of merging with it.
  bool start_object(std::size_t) override {
    if (skip_ > 0) return ++skip_, true;
    if (depth_ == 0) return ++depth_, true;
    if (depth_ == 1 && where_ == Where::Deps) {
      deps.clear();
      depth_ = 2;
      return true;
    }
    if (Member()) return Fail("not a list of names");
    return ++skip_, true;
  }
  // Closes the dependency map or the top object; other objects were counted in skip_. After the
  // map, depth_ is 1 again and the next key sets where_ anew.
  bool end_object() override {
    if (skip_ > 0) return --skip_, true;
    --depth_;
    where_ = Where::Top;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skip_ > 0) return ++skip_, true;
    if (depth_ == 0) return Fail("type must be object, but is array");
    if (depth_ == 1 && where_ == Where::Deps) return Fail("dependencies is not a map of lists");
    if (depth_ == 1 && where_ == Where::Bundles) {
      // Replaces the list of an earlier "bundles": ["old.ab"] followed by ["a.ab", "b.ab"] leaves
      // the latter two names.
      bundles.emplace();
      depth_ = 2;
      return true;
    }
    if (depth_ == 2 && where_ == Where::DepKey) {
      // Creates the entry or empties it, so the last list of a repeated bundle name wins: ["x"]
      // and then ["b.ab"] leaves only b.ab.
      deps[dep_key_].clear();
      where_ = Where::DepList;
      depth_ = 3;
      return true;
    }
    if (Member()) return Fail("not a list of names");
    return ++skip_, true;
  }
  bool end_array() override {
    if (skip_ > 0) return --skip_, true;
    --depth_;
    // Going from depth 3 to 2 returns to the dependency map, so the next key is another bundle
    // name; going from 2 to 1 ends the bundle list.
    where_ = depth_ == 2 ? Where::Deps : Where::Top;
    return true;
  }
  bool key(string_t& k) override {
    // Keys in a skipped value are ignored, so a "bundles" nested in some other member cannot
    // replace the real list.
    if (skip_ > 0) return true;
    if (depth_ == 1) {
      where_ = k == "bundles" ? Where::Bundles : k == "dependencies" ? Where::Deps : Where::Other;
    } else if (depth_ == 2 && where_ == Where::Deps) {
      // The name is kept because the events of its list do not carry it.
      dep_key_ = std::move(k);
      where_ = Where::DepKey;
    }
    return true;
  }
  // Syntax errors and numbers out of range arrive here with the library's own text, which starts
  // with "[json.exception".
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override { return Fail(ex.what()); }

  const std::string& error() const { return error_; }

 private:
  // What the last key or bracket announced; it has a meaning only together with depth_. For
  // {"dependencies": {"a.ab": ["b.ab"]}} it goes from Top to Deps, DepKey, DepList, back to Deps
  // and then Top.
  enum class Where { Top, Bundles, Deps, DepKey, DepList, Other };

  // A value that must be a list or a name sits here.
  bool Member() const {
    return (depth_ == 1 && where_ == Where::Bundles) || (depth_ == 2 && (where_ == Where::Bundles || where_ == Where::DepKey)) ||
           (depth_ == 3 && where_ == Where::DepList);
  }
  // Decides on a value that no list has taken. Inside a skipped value or under an unknown member
  // it passes; elsewhere the position selects the message, and a string in place of a list is
  // worded differently from a number, boolean or null.
  bool Scalar(bool isString) {
    if (skip_ > 0) return true;
    if (depth_ == 0) return Fail("type must be object");
    if (depth_ == 1 && where_ == Where::Deps) return Fail("dependencies is not a map of lists");
    if (Member()) return Fail(isString ? "not a list of names" : "a name is not a string");
    if (depth_ == 2 && where_ == Where::DepKey) return Fail("not a list of names");
    return true;
  }
  // Keeps the first reason and returns false, which makes the library's parser stop.
  bool Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  int depth_ = 0;  // 1 inside the top object, 2 inside its list or map, 3 inside a dependency list
  int skip_ = 0;   // nesting inside a skipped value
  Where where_ = Where::Top;
  std::string dep_key_;
  std::string error_;
};

// Reads a manifest back through its accessors. Only listed bundles are asked and empty lists are
// left out, the same reduction ReadWithDocument makes with erase_if.
std::optional<Parsed> Fill(const engine::AssetBundleManifest& m) {
  Parsed p;
  p.bundles = m.GetAllAssetBundles();
  for (const auto& b : p.bundles)
    if (auto d = m.GetAllDependencies(b); !d.empty()) p.deps[b] = d;
  return p;
}

// The result, or the error when refused.
struct Outcome {
  // Empty when the text was refused; error then says why and is otherwise blank.
  std::optional<Parsed> parsed;
  std::string error;
};

Outcome ReadWithReference(const std::string& text) {
  ReferenceSax sax;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &sax)) return {std::nullopt, sax.error().empty() ? "malformed" : sax.error()};
  // Checked after the parse, so broken JSON is reported as such even when the list is missing too.
  if (!sax.bundles) return {std::nullopt, "the manifest has no \"bundles\" list"};
  return {Fill(engine::AssetBundleManifest(std::move(*sax.bundles), std::move(sax.deps))), ""};
}

Outcome ReadNow(const std::string& text) {
  try {
    // The size is passed along, so zero bytes inside the text reach the reader. Only
    // std::runtime_error counts as a refusal; another exception escapes and fails the test.
    return {Fill(*engine::ParseManifestJson(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))), ""};
  } catch (const std::runtime_error& e) {
    return {std::nullopt, e.what()};
  }
}

// The same result as the reference; a refusal for the manifest's shape has the same words (the
// wording of plain JSON errors is the reader's own).
void ExpectSameAsReference(const std::string& text) {
  const Outcome want = ReadWithReference(text), got = ReadNow(text);
  EXPECT_EQ(got.parsed, want.parsed) << text << " / " << got.error << " / " << want.error;
  // rfind with position 0 tests for a prefix. "a name is not a string" must therefore match word
  // for word, while for a "[json.exception" text it is enough that both sides refuse.
  if (!want.parsed && want.error.rfind("[json.exception", 0) != 0 && want.error != "malformed") {
    EXPECT_EQ(got.error, want.error) << text;
  }
}

// Like ReadNow but without the error text, for comparison with ReadWithDocument, which gives no
// reason.
std::optional<Parsed> ReadInOnePass(const std::string& text) {
  try {
    auto m = engine::ParseManifestJson(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    Parsed p;
    p.bundles = m->GetAllAssetBundles();
    for (const auto& b : p.bundles)
      if (auto d = m->GetAllDependencies(b); !d.empty()) p.deps[b] = d;
    return p;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// Every input reads as the document reading does: the same lists, or refused alike.
TEST(ManifestJson, ReadsAsTheDocumentDoes) {
  const char* inputs[] = {
      R"({"bundles": ["a.ab", "b.ab"], "dependencies": {"a.ab": ["b.ab"]}})",
      R"({"bundles": []})",
      R"({"dependencies": {"a.ab": ["b.ab"]}, "bundles": ["a.ab", "b.ab"]})",
      R"({"bundles": ["a.ab"], "dependencies": {"a.ab": []}})",
      R"({"bundles": ["a.ab"], "dependencies": null})",
      R"({"bundles": ["a.ab"], "other": {"bundles": [1, {"x": [true]}], "dependencies": 3}, "n": 1.5, "s": "t"})",
      R"({"bundles": ["old.ab"], "bundles": ["a.ab", "b.ab"]})",
      R"({"bundles": ["a.ab", "b.ab"], "dependencies": {"a.ab": ["x"], "a.ab": ["b.ab"]}})",
      R"({"bundles": ["a.ab", "b.ab"], "dependencies": {"a.ab": ["x"]}, "dependencies": {"b.ab": ["a.ab"]}})",
      R"({"bundles": ["a.ab", "bundles"], "dependencies": {"bundles": ["a.ab"], "a.ab": ["dependencies"]}})",
      R"({"bundles": ["\u00e9t\u00e9.ab"]})",
      // refused
      R"({})",
      R"({"dependencies": {}})",
      R"({"bundles": "a.ab"})",
      R"({"bundles": {"a.ab": 1}})",
      R"({"bundles": null})",
      R"({"bundles": [1]})",
      R"({"bundles": [["a.ab"]]})",
      R"({"bundles": [{"a": "b"}]})",
      R"({"bundles": ["a.ab"], "dependencies": {"a.ab": "b.ab"}})",
      R"({"bundles": ["a.ab"], "dependencies": {"a.ab": [2]}})",
      R"({"bundles": ["a.ab"], "dependencies": {"a.ab": [["b.ab"]]}})",
      R"({"bundles": ["a.ab"], "dependencies": {"a.ab": {"b": 1}}})",
      R"({"bundles": ["a.ab"], "dependencies": {"a.ab": null}})",
      R"({"bundles": ["a.ab"], "dependencies": 7})",
      R"(["a.ab"])",
      R"("bundles")",
      R"(null)",
      R"({"bundles": ["a.ab"])",
      R"({"bundles": ["a.ab"]} trailing)",
      "",
  };
  for (const char* text : inputs) EXPECT_EQ(ReadInOnePass(text), ReadWithDocument(text)) << text;
}

// An array of lists where a map belongs is refused (a document reading would take the
// positions as bundle names).
TEST(ManifestJson, DependenciesMustBeAMap) {
  // Kept out of the shared list because the readings differ: the document would yield the key "0"
  // for this array, drop it as an unlisted bundle and accept the text.
  EXPECT_FALSE(ReadInOnePass(R"({"bundles": ["a.ab"], "dependencies": [["b.ab"]]})"));
  EXPECT_FALSE(ReadInOnePass(R"({"bundles": ["a.ab"], "dependencies": "a.ab"})"));
}

// JSON's own rules, at the edges where a hand reader goes wrong.
TEST(ManifestJson, ReadsTheTextAsTheEventParserDid) {
  // std::string with explicit lengths keeps the zero bytes at which a plain C string would end.
  // Numbers matter even in skipped members: the reference refuses 1e400 because it overflows a
  // double, yet takes 1e-400 as zero. The 5000 nested arrays would expose a depth limit or a
  // recursion that runs out of stack.
  const std::string inputs[] = {
      "\xEF\xBB\xBF{\"bundles\": [\"a.ab\"]}",
      "\xEF\xBB{\"bundles\": [\"a.ab\"]}",
      " \xEF\xBB\xBF{\"bundles\": [\"a.ab\"]}",
      "\xEF\xBB\xBF",
      std::string("{\"bundles\": [\"a.ab\"]}\0trailing", 31),
      std::string("{\"bundles\": [\"a.ab\"]\0}", 22),
      std::string("{\"bundles\": [\"a\0b\"]}", 20),
      std::string("\0", 1),
      " \t\r\n{ \t\r\n\"bundles\" \t\r\n: \t\r\n[ \"a.ab\" , \"b.ab\" ] } \t\r\n",
      "{\"bundles\": [\"a.ab\",]}",
      "{\"bundles\": [\"a.ab\"],}",
      "{\"bundles\": [,\"a.ab\"]}",
      "{\"bundles\" [\"a.ab\"]}",
      "{bundles: [\"a.ab\"]}",
      "{'bundles': ['a.ab']}",
      "{\"\\u0062undles\": [\"a\\\"b\", \"c\\\\d\", \"e\\/f\", \"\\b\\f\\n\\r\\t\", \"\\u00E9\\u20ac\"]}",
      "{\"bundles\": [\"\\ud83d\\ude00.ab\"]}",
      "{\"bundles\": [\"\\ud83d.ab\"]}",
      "{\"bundles\": [\"\\ud83d\\u0041.ab\"]}",
      "{\"bundles\": [\"\\ude00.ab\"]}",
      "{\"bundles\": [\"\\u12\"]}",
      "{\"bundles\": [\"\\u12G4\"]}",
      "{\"bundles\": [\"\\x41\"]}",
      "{\"bundles\": [\"\\u0000.ab\"]}",
      "{\"bundles\": [\"tab\there\"]}",
      "{\"bundles\": [\"unit\x1Fseparator\"]}",
      "{\"bundles\": [\"\x7F.ab\"]}",
      "{\"bundles\": [\"\xC3\xA9t\xC3\xA9.ab\", \"\xE2\x82\xAC\", \"\xF0\x9F\x98\x80\", \"\xF4\x8F\xBF\xBF\"]}",
      "{\"bundles\": [\"\xC0\xAF\"]}",
      "{\"bundles\": [\"\xC3\"]}",
      "{\"bundles\": [\"\xE0\x9F\x80\"]}",
      "{\"bundles\": [\"\xED\xA0\x80\"]}",
      "{\"bundles\": [\"\xF0\x8F\xBF\xBF\"]}",
      "{\"bundles\": [\"\xF4\x90\x80\x80\"]}",
      "{\"bundles\": [\"\xF5\x80\x80\x80\"]}",
      "{\"bundles\": [\"\x80\"]}",
      "{\"bundles\": [\"a.ab\"], \"n\": [0, -0, 12, -3.5e+2, 1E5, 0.25, 18446744073709551615, 18446744073709551616, -9223372036854775809, 1e-400]}",
      "{\"bundles\": [\"a.ab\"], \"n\": 1e400}",
      "{\"bundles\": [\"a.ab\"], \"n\": -1e400}",
      "{\"bundles\": [\"a.ab\"], \"n\": 1" + std::string(400, '0') + "}",
      "{\"bundles\": [\"a.ab\"], \"n\": 01}",
      "{\"bundles\": [\"a.ab\"], \"n\": 1.}",
      "{\"bundles\": [\"a.ab\"], \"n\": .5}",
      "{\"bundles\": [\"a.ab\"], \"n\": +1}",
      "{\"bundles\": [\"a.ab\"], \"n\": 1e}",
      "{\"bundles\": [\"a.ab\"], \"n\": -}",
      "{\"bundles\": [\"a.ab\"], \"n\": [true, false, null, {}, [], {\"a\": {\"b\": [[]]}}]}",
      "{\"bundles\": [\"a.ab\"], \"n\": tru}",
      "{\"bundles\": [\"a.ab\"], \"n\": truex}",
      "{\"bundles\": [\"a.ab\"], \"n\": nul}",
      "{\"bundles\": [\"a.ab\"], \"n\": [1 2]}",
      "{\"bundles\": [\"a.ab\"], \"n\": {\"a\" 1}}",
      "{\"bundles\": [\"a.ab\"], \"n\": {\"a\": 1,}}",
      "{\"bundles\": [\"a.ab\"], \"n\": {1: 2}}",
      "{\"bundles\": [\"a.ab\"], \"n\": [}",
      "{\"bundles\": [\"a.ab\"], \"n\": " + std::string(5000, '[') + std::string(5000, ']') + "}",
      "{\"bundles\": [\"a.ab\"], \"n\": " + std::string(5000, '[') + "}",
      "{\"bundles\": [1e400]}",
      "{\"bundles\": [\"a.ab\"], \"dependencies\": {\"a.ab\": [\"b.ab\", 1e400]}}",
      "{\"bundles\": [\"a.ab\"], \"dependencies\": nul}",
      "{\"bundles\": [\"a.ab\"], \"dependencies\": {\"a.ab\": [\"b.ab\"]}, \"dependencies\": null}",
      "{\"bundles\": [\"a.ab\"], \"dependencies\": {\"a.ab\": [\"b.ab\"]} \"x\": 1}",
      "{\"bundles\": [\"a.ab\"]}}",
      "{\"bundles\": [\"a.ab\"]}{}",
      "{\"bundles\": [\"a.ab]}",
      "{\"bundles\": [\"a.ab\"",
      "{\"bundles\"",
      "{",
      "[",
      "[1, 2",
      "\"text",
      "3",
      "nan",
  };
  for (const auto& text : inputs) ExpectSameAsReference(text);
}

// Every one-byte change, and every cut, of a small manifest reads as the reference reads it.
TEST(ManifestJson, EveryNearbyTextReadsAsTheEventParserDid) {
  // Small, yet it holds an escape, an exponent, a negative zero, literals, a nested skipped value
  // and an empty dependency list, so single changes reach many different states of the reader.
  const std::string base =
      R"({"bundles":["a.ab","b\u00e9.ab"],"x":[1.5e3,-0,{"k":[true,null]}],"dependencies":{"a.ab":["b.ab"],"c":[]}})";
  // Replacement bytes: JSON punctuation, characters of numbers and literals, and bytes that are
  // special in strings. The zero byte is appended separately because construction from a literal
  // would stop at it.
  const std::string bytes = std::string("{}[]\":,.-+0159eE\\u/ tnfalrs\x1F\x7F\xC3\xA9\xFF") + std::string(1, '\0');
  ExpectSameAsReference(base);
  for (size_t at = 0; at <= base.size(); ++at) {
    ExpectSameAsReference(base.substr(0, at));
    // The last round only compares the uncut text; there is no byte at this position to replace or
    // drop.
    if (at == base.size()) break;
    for (char b : bytes) {
      // Putting the same byte back would only repeat the base text.
      if (b == base[at]) continue;
      std::string changed = base;
      changed[at] = b;
      ExpectSameAsReference(changed);
    }
    // Dropping a byte shifts the rest, which gives texts that neither a cut nor a replacement
    // produces, such as a missing comma between two members.
    std::string dropped = base;
    dropped.erase(at, 1);
    ExpectSameAsReference(dropped);
  }
}

}  // namespace
