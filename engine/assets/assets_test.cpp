/*
 * Exercises asset loading, template instantiation and PNG decoding against real files written to
 * the resources folder, and checks both the returned objects and the log. The fixtures first bring
 * up an engine, then register record and component types, since a file naming an unregistered type
 * fails to load. Bad asset files show up as a null result plus an error in the log, while calling
 * the template code directly throws `TemplateError`. The image tests build their own PNGs and
 * decode them under a replaced global operator new, which shows whether a refused image cost a
 * full-size buffer.
 */
#include "engine/assets/assets.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

// The largest single block asked of operator new while tracking is on.
namespace alloc_probe {
// Switched on just around the decode in `DecodeTracked`, so blocks taken by the test's own setup
// do not count.
std::atomic<bool> tracking{false};
// Holds a high-water mark, not a sum: blocks of 10, 500 and 20 bytes leave 500 here.
std::atomic<size_t> largest{0};
}  // namespace alloc_probe

// Replaces the global operator new for the whole test program. The standard containers come
// through here by way of the default allocator; code that calls malloc itself is not measured.
void* operator new(std::size_t n) {
  if (alloc_probe::tracking.load(std::memory_order_relaxed)) {
    size_t seen = alloc_probe::largest.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen` with the current maximum, so the loop ends once this size
    // is stored or another thread has stored one at least as large.
    while (n > seen && !alloc_probe::largest.compare_exchange_weak(seen, n)) {
    }
  }
  // malloc(0) may return null, which would look like running out of memory, so a zero-size request
  // asks for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  // Callers of this form of operator new do not check for null, so failure has to leave as an
  // exception.
  throw std::bad_alloc();
}
// The replaced operator new takes its memory from malloc, so free is the matching release; GCC
// cannot see that once it inlines these.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// The size goes unused because free finds the block from its pointer alone.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace engine {
namespace {

// Plain record with no engine base class; `DataAsset` holds it as a `shared_ptr<void>` and hands
// it back when asked for this exact type.
struct Settings {
  std::string server;
  int retries = 0;
};

struct Label : Component {
  std::string text;
  Color color;
  Vector2 size;
};

// Its properties cover the different kinds of template value: a reference to a component, one to a
// scene object, an asset path and a list of numbers.
struct Panel : Component {
  Ref<Label> title;
  Ref<SceneObject> body;
  Ref<TextAsset> notes;
  std::vector<int> steps;
  // Stays -1 until `Awake` runs, then records whether `title` was already set (1) or still null
  // (0). This tells "never woken" apart from "woken too early".
  int awakeSeen = -1;
  void Awake() override { awakeSeen = title.IsNull() ? 0 : 1; }
};

class AssetsTest : public test_support::EngineTest {
 protected:
  // The base set-up comes first because the engine has to exist before `Write` can ask it for the
  // resources path. The registrations run again for each test; for data assets a repeat simply
  // replaces the entry under that name.
  void SetUp() override {
    EngineTest::SetUp();
    DataAssetTypes::Register<Settings>("Settings", [](const nlohmann::json& j) {
      // A missing key falls back to the default given here, but a value of the wrong JSON type
      // makes `value` throw.
      auto s = std::make_shared<Settings>();
      s->server = j.value("server", "");
      s->retries = j.value("retries", 0);
      return s;
    });
    ComponentTypes::Register<Label>("Label").Prop("text", &Label::text).Prop("color", &Label::color).Prop("size", &Label::size);
    ComponentTypes::Register<Panel>("Panel")
        .Prop("title", &Panel::title)
        .Prop("body", &Panel::body)
        .Prop("notes", &Panel::notes)
        .Prop("steps", &Panel::steps);
  }
  // `rel` includes the suffix, which decides the asset type, while loads leave it out. Binary mode
  // keeps the bytes exactly as given on every platform.
  void Write(const std::string& rel, const std::string& text) {
    auto p = engine().settings().resourcesPath / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
};

TEST_F(AssetsTest, LoadsByPathWithoutExtensionTypedAndCaseSensitive) {
  // The explicit length is needed because the third byte is zero; without it the string would stop
  // after two bytes.
  Write("rundata/hotfix.bytes", std::string("\x01\x02\x00\x03", 4));
  Write("cfg/Server.asset.json", R"({"type": "Settings", "data": {"server": "https://x", "retries": 3}})");
  auto text = Resources::Load<TextAsset>("rundata/hotfix");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->bytes().size(), 4u);
  EXPECT_EQ(Resources::Load<TextAsset>("rundata/hotfix"), text) << "the same object on a second load";
  EXPECT_FALSE(Resources::Load<TextAsset>("rundata/HOTFIX"));
  EXPECT_FALSE(Resources::Load<DataAsset>("rundata/hotfix")) << "typed load skips other types";
  auto data = Resources::Load<DataAsset>("cfg/Server");
  ASSERT_TRUE(data);
  auto rec = data->record<Settings>();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->server, "https://x");
  EXPECT_EQ(rec->retries, 3);
  // The stored type index is compared before the cast, so asking for the wrong record type gives
  // null instead of a misread pointer.
  EXPECT_EQ(data->record<Label>(), nullptr);
}

// A data-asset type whose asset is its own class.
class Palette : public DataAsset {
 public:
  // The record passed to the base is null because the parsed content lives in this object, so
  // `record<Palette>()` gives null and callers load the `Palette` itself. `at` throws when
  // "colors" is missing, which is what makes a bad file fail.
  Palette(const std::string& type, const nlohmann::json& data) : DataAsset(type, data, nullptr, typeid(Palette)) {
    colors = data.at("colors").get<std::vector<std::string>>();
  }
  std::vector<std::string> colors;
};

TEST_F(AssetsTest, DataAssetTypeCanBeItsOwnAssetClass) {
  DataAssetTypes::RegisterAsset<Palette>("Palette", [](const std::string& type, const nlohmann::json& j) {
    return std::make_shared<Palette>(type, j);
  });
  Write("ui/Main.asset.json", R"({"type": "Palette", "data": {"colors": ["red", "blue"]}})");
  // The key is spelled "colours", so the constructor's `at("colors")` throws and the load reports
  // an error.
  Write("ui/Bad.asset.json", R"({"type": "Palette", "data": {"colours": []}})");
  auto palette = Resources::Load<Palette>("ui/Main");
  ASSERT_TRUE(palette);
  EXPECT_EQ(palette->colors, (std::vector<std::string>{"red", "blue"}));
  EXPECT_EQ(palette->type(), "Palette");
  EXPECT_EQ(palette->name(), "Main");
  EXPECT_EQ(Resources::Load<DataAsset>("ui/Main"), palette) << "still a data asset";
  EXPECT_FALSE(Resources::Load<Palette>("ui/Bad"));
  EXPECT_TRUE(log().Contains(LogLevel::Error, "ui/Bad"));
}

// Copying a value recurses once per level: data nested past the limit is a load error, not a
// stack overflow, from a file or a bundle alike.
TEST_F(AssetsTest, DataNestedPastTheLimitIsALoadError) {
  // Builds balanced empty arrays: `nested(3)` is "[[[]]]".
  auto nested = [](int levels) { return std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']'); };
  // The "data" object is itself one level, so 255 arrays inside it reach exactly 256 and are
  // accepted; the next file has 256 arrays, 257 levels in all, and is refused.
  Write("deep/Limit.asset.json", R"({"type": "Settings", "data": {"server": "s", "x": )" + nested(DataAssetTypes::kMaxDepth - 1) + "}}");
  Write("deep/Over.asset.json", R"({"type": "Settings", "data": {"server": "s", "x": )" + nested(DataAssetTypes::kMaxDepth) + "}}");
  // Here "data" is the array itself. The expected message is the depth error, so the limit has to
  // be applied before the `Settings` parser sees the value.
  Write("deep/Far.asset.json", R"({"type": "Settings", "data": )" + nested(200000) + "}");
  auto limit = Resources::Load<DataAsset>("deep/Limit");
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->record<Settings>()->server, "s");
  for (const char* path : {"deep/Over", "deep/Far"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Resources::Load<DataAsset>(path));
    EXPECT_TRUE(log().Contains(LogLevel::Error, std::string(path) + ": data asset of type Settings nested deeper than 256 levels"));
  }
}

TEST_F(AssetsTest, RefusesPathsOutsideTheResourcesFolder) {
  std::ofstream(temp_->path() / "secret.txt") << "x";
  for (const char* p : {"../secret", "/etc/passwd", "a\\..\\b", ""}) EXPECT_FALSE(Resources::Load(p)) << p;
}

// The two files fail at different stages: the first is not JSON at all, the second is valid JSON
// naming a type nobody registered. Both must end as a null result.
TEST_F(AssetsTest, BadFilesAreLoggedNotThrown) {
  Write("bad/broken.asset.json", "{not json");
  Write("bad/unknown.asset.json", R"({"type": "Nope"})");
  EXPECT_FALSE(Resources::Load("bad/broken"));
  EXPECT_FALSE(Resources::Load("bad/unknown"));
  EXPECT_TRUE(log().Contains(LogLevel::Error, "bad/broken"));
}

TEST_F(AssetsTest, TemplateInstancesResolveReferencesPerCopyAndWakeAsAWhole) {
  Write("notes.txt", "hello");
  // A "ref" is a path of child names below the template's root, and the property's type decides
  // what it yields: "Title" gives the `Label` on that child, "Body/Inner" the scene object. An
  // "asset" value is a resources path.
  Write("ui/Panel.prefab.json", R"({
    "name": "Panel", "rect": true,
    "components": [{"type": "Panel", "props": {
      "title": {"ref": "Title"}, "body": {"ref": "Body/Inner"}, "notes": {"asset": "notes"}, "steps": [1, 2, 3]}}],
    "children": [
      {"name": "Title", "rect": true, "transform": {"sizeDelta": [100, 20]},
       "components": [{"type": "Label", "props": {"text": "Hi", "color": [1, 0, 0], "size": [3, 4]}}]},
      {"name": "Body", "active": false, "children": [{"name": "Inner"}]}
    ]})");
  auto templ = Resources::Load<Template>("ui/Panel");
  ASSERT_TRUE(templ);
  auto a = Instantiate(templ);
  auto b = Instantiate(templ);
  auto pa = a->GetComponent<Panel>();
  auto pb = b->GetComponent<Panel>();
  ASSERT_TRUE(pa && pb);
  EXPECT_EQ(a->name(), "Panel(Clone)");
  EXPECT_EQ(pa->awakeSeen, 1) << "properties are set before the copy wakes";
  EXPECT_EQ(pa->title->text, "Hi");
  // The template gives three numbers for the colour; alpha is filled in as 1.
  EXPECT_EQ(pa->title->color, (Color{1, 0, 0, 1}));
  EXPECT_FALSE(pa->title == pb->title) << "each copy refers to its own objects";
  EXPECT_EQ(pa->body->transform(), a->transform()->Find("Body/Inner"));
  // `Inner` is not marked inactive itself; it is inactive in the hierarchy because its parent
  // `Body` is.
  EXPECT_FALSE(pa->body->activeInHierarchy());
  EXPECT_EQ(pa->notes->text(), "hello");
  EXPECT_EQ(pa->steps, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(pa->title->GetComponent<RectTransform>()->sizeDelta(), (Vector2{100, 20}));
  // A live copy of an instance works too.
  auto c = Instantiate(a);
  EXPECT_EQ(c->GetComponent<Panel>()->steps, (std::vector<int>{1, 2, 3}));
}

// Component types and property names are checked while the template loads, so no instance is
// needed to find these mistakes.
TEST_F(AssetsTest, UnknownTypeOrPropertyIsALoadErrorNamingTheTemplate) {
  Write("ui/BadType.prefab.json", R"({"name": "X", "components": [{"type": "Missing"}]})");
  Write("ui/BadProp.prefab.json", R"({"name": "X", "components": [{"type": "Label", "props": {"nope": 1}}]})");
  EXPECT_FALSE(Resources::Load<Template>("ui/BadType"));
  EXPECT_TRUE(log().Contains(LogLevel::Error, "BadType"));
  EXPECT_TRUE(log().Contains("Missing"));
  EXPECT_FALSE(Resources::Load<Template>("ui/BadProp"));
  EXPECT_TRUE(log().Contains("Label.nope"));
}

// Unlike an unknown type, a reference to a missing child is found only when a copy is made: the
// template loads, then `Instantiate` throws.
TEST_F(AssetsTest, BrokenReferenceFailsTheInstanceAndLeavesNothingBehind) {
  Write("ui/Dangling.prefab.json", R"({"name": "D", "components": [{"type": "Panel", "props": {"title": {"ref": "Nowhere"}}}]})");
  auto templ = Resources::Load<Template>("ui/Dangling");
  ASSERT_TRUE(templ);
  size_t before = engine().roots().size();
  EXPECT_THROW(Instantiate(templ), TemplateError);
  // The root list can still hold destroyed objects, so a frame is run before the sizes are
  // compared.
  Step();
  EXPECT_EQ(engine().roots().size(), before);
}

TEST_F(AssetsTest, PackagedAtlasesThatReferBackIntoThemselvesFailToLoad) {
  // Writes an atlas whose "texture" is another resources path. Loading that path is what leads
  // from one atlas into the next, or back into itself.
  auto atlas = [&](const std::string& path, const std::string& texture) {
    Write(path + ".spriteatlas.json", R"({"texture": ")" + texture + R"(", "sprites": {"star": [0, 0, 1, 1]}})");
  };
  atlas("loop/Self", "loop/Self");
  atlas("loop/A", "loop/B");
  atlas("loop/B", "loop/A");
  struct Case {
    const char* path;
    const char* chain;
  } cases[] = {{"loop/Self", "loop/Self -> loop/Self"}, {"loop/A", "loop/A -> loop/B -> loop/A"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared for each case so that a warning from the previous one cannot satisfy the check.
    log().Clear();
    EXPECT_FALSE(Resources::Load<SpriteAtlas>(c.path));
    EXPECT_TRUE(log().Contains(LogLevel::Warning, std::string("Asset reference cycle, not loaded: ") + c.chain));
    // The second load asks for any type, so even a partly read asset left in the cache would be
    // noticed.
    EXPECT_FALSE(Resources::Load(c.path)) << "nothing of the path is kept";
  }
  EXPECT_FALSE(Resources::Load<SpriteAtlas>("loop/B")) << "every atlas in the loop failed";

  // 1e300 is a valid JSON number and a finite double, but no float can hold it.
  Write("ui/Wide.spriteatlas.json", R"({"texture": "none", "sprites": {"s": [0, 0, 1e300, 1]}})");
  EXPECT_FALSE(Resources::Load<SpriteAtlas>("ui/Wide")) << "a rectangle outside float range is a bad atlas";
  EXPECT_TRUE(log().Contains(LogLevel::Error, "number out of float range"));

  // An atlas on a real texture still loads.
  const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
                               0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
                               0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00,
                               0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E,
                               0x44, 0xAE, 0x42, 0x60, 0x82};
  Write("ui/tex.png", std::string(reinterpret_cast<const char*>(png), sizeof(png)));
  atlas("ui/Good", "ui/tex");
  auto good = Resources::Load<SpriteAtlas>("ui/Good");
  ASSERT_TRUE(good);
  // The atlas must point at the same cached texture object that a direct load returns, not at a
  // second decoded copy.
  EXPECT_EQ(good->GetSprite("star")->texture(), Resources::Load<Texture2D>("ui/tex"));
}

// ---- hostile templates ----

struct Holder : Component {
  // The numeric fields differ in width and sign so that each has its own limits to test: for
  // instance 256 fits `count` but not `small`.
  int count = 0;
  uint8_t small = 0;
  int64_t big = 0;
  float ratio = 0;
  std::vector<int> steps;
};

class TemplateLimitsTest : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    ComponentTypes::Register<Holder>("Holder")
        .Prop("count", &Holder::count)
        .Prop("small", &Holder::small)
        .Prop("big", &Holder::big)
        .Prop("ratio", &Holder::ratio)
        .Prop("steps", &Holder::steps);
  }
  // Removes the type before the engine goes down. The test that unregisters "Holder" itself
  // reaches this with the name already gone.
  void TearDown() override {
    ComponentTypes::Unregister("Holder");
    AssetsTest::TearDown();
  }
  // Skips objects that are destroyed but still listed, so it can be compared right after a failed
  // copy without running a frame.
  size_t LiveRoots() {
    size_t n = 0;
    for (const auto& r : engine().roots())
      if (!r->IsDestroyed()) ++n;
    return n;
  }
  // Parse must fail with a TemplateError whose text holds `needle`.
  static void ExpectParseError(const std::string& text, const std::string& needle) {
    // Also requires the template's name in the message. Only `TemplateError` is caught, so any
    // other exception fails the test.
    try {
      Template::Parse("Hostile", nlohmann::json::parse(text));
      // The text is cut short because some inputs run to hundreds of thousands of characters.
      ADD_FAILURE() << "parsed: " << text.substr(0, 120);
    } catch (const TemplateError& e) {
      EXPECT_NE(std::string(e.what()).find(needle), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("Hostile"), std::string::npos) << e.what();
    }
  }
};

// Nodes nested `levels` deep, each named "n".
std::string NestedNodes(int levels) {
  std::string text;
  // Each level but the last opens a "children" list, and the next loop closes one fewer than
  // `levels`. Two levels give {"name": "n", "children": [{"name": "n"}]}.
  for (int i = 0; i < levels; ++i) text += i + 1 < levels ? R"({"name": "n", "children": [)" : R"({"name": "n"})";
  for (int i = 1; i < levels; ++i) text += "]}";
  return text;
}

TEST_F(TemplateLimitsTest, NestingIsCappedAtTheDepthLimit) {
  auto deepest = Template::Parse("Deep", nlohmann::json::parse(NestedNodes(Template::kMaxDepth)));
  auto copy = deepest->Instantiate();
  std::string path = "n";
  // `Find` starts below the root, so the first "n" is already level 2. With a limit of 256 the
  // loop adds 254 more, making 255 names that end at level 256.
  for (int i = 2; i < Template::kMaxDepth; ++i) path += "/n";
  EXPECT_TRUE(copy->transform()->Find(path)) << "the deepest allowed level is built";

  // One level over tests the exact boundary; 20000 tests that very deep input still ends in an
  // error and not in exhausted stack.
  for (int levels : {Template::kMaxDepth + 1, 20000}) ExpectParseError(NestedNodes(levels), "nested deeper than 256 levels");
  // Depth inside a property value is limited as well, with its own message, even though the node
  // tree here is a single level.
  std::string deepValue = std::string(100000, '[') + std::string(100000, ']');
  ExpectParseError(R"({"components": [{"type": "Holder", "props": {"steps": )" + deepValue + "}}]}", "nested too deep");
}

TEST_F(TemplateLimitsTest, NumbersMustFitTheirTarget) {
  struct Case {
    const char* props;
    bool ok;
    const char* property;  // named in the error
  } cases[] = {
      {R"({"count": 7, "small": 255, "big": -9007199254740993, "ratio": 3})", true, ""},
      {R"({"count": 7.0, "ratio": 0.5, "steps": [1, 2.0, -3]})", true, ""},
      {R"({"count": 2147483647, "big": 9223372036854775807})", true, ""},
      {R"({"count": 4294967301})", false, "Holder.count"},
      {R"({"count": 1e300})", false, "Holder.count"},
      {R"({"count": 9e23})", false, "Holder.count"},
      {R"({"count": -2147483649})", false, "Holder.count"},
      {R"({"count": 7.5})", false, "Holder.count"},
      {R"({"count": true})", false, "Holder.count"},
      {R"({"count": "7"})", false, "Holder.count"},
      {R"({"small": 256})", false, "Holder.small"},
      {R"({"small": -1})", false, "Holder.small"},
      {R"({"big": 9223372036854775808})", false, "Holder.big"},
      {R"({"big": 9.3e18})", false, "Holder.big"},
      {R"({"ratio": 1e300})", false, "Holder.ratio"},
      {R"({"steps": [1, 1e300]})", false, "Holder.steps"},
  };
  // The refused values sit just past a limit or would turn into plausible ones if cast: 4294967301
  // is 2^32 + 5 and would wrap to 5 in 32 bits. Whole numbers written as 7.0 are accepted for
  // integers, but 7.5, true and "7" are not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.props);
    // Parsing succeeds even for the bad numbers, because property values are converted when a copy
    // is made. `Holder` sits on a child, so a failure has to take the enclosing root away too.
    auto templ = Template::Parse("Numbers", nlohmann::json::parse(std::string(R"({"name": "N", "children": [{"name": "Inner",
        "components": [{"type": "Holder", "props": )") + c.props + "}]}]}"));
    size_t before = LiveRoots();
    if (c.ok) {
      auto copy = templ->Instantiate();
      EXPECT_TRUE(copy->transform()->Find("Inner")->owner()->GetComponent<Holder>());
      continue;
    }
    try {
      templ->Instantiate();
      ADD_FAILURE() << "instantiated";
    } catch (const TemplateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.property), std::string::npos) << e.what();
    }
    EXPECT_EQ(LiveRoots(), before) << "a failed copy leaves nothing behind";
  }
  // The table above checks only that good values are accepted; this copy checks what they become,
  // including the lowest 32-bit integer.
  auto copy = Template::Parse("Values", nlohmann::json::parse(R"({"components": [{"type": "Holder", "props":
      {"count": -2147483648, "small": 200.0, "big": -9007199254740993, "ratio": -2.5}}]})"))->Instantiate();
  auto h = copy->GetComponent<Holder>();
  EXPECT_EQ(h->count, INT32_MIN);
  EXPECT_EQ(h->small, 200);
  // This is -(2^53 + 1), which a double cannot hold and would round to ...992, so equality shows
  // that the integer never passed through floating point.
  EXPECT_EQ(h->big, -9007199254740993LL);
  EXPECT_EQ(h->ratio, -2.5f);

  // The layer is checked during the parse, unlike component properties. 4294967301 matters here
  // too, since wrapping would give the believable layer 5.
  for (const char* layer : {"1e300", "4294967301", "9e23", "2.5", "\"5\""})
    ExpectParseError(std::string(R"({"name": "L", "layer": )") + layer + "}", "layer");
  EXPECT_EQ(Template::Parse("Layer", nlohmann::json::parse(R"({"layer": 31})"))->Instantiate()->layer(), 31);
}

TEST_F(TemplateLimitsTest, BadTransformValuesFailTheParse) {
  // The cases cover a wrong type, too few numbers, a non-number inside a list, a value beyond
  // float range, an object in place of a list, and a transform that is no object. The error must
  // give the node's path, "Root/Child".
  for (const char* transform : {R"({"anchorMin": "x"})", R"({"position": [1]})", R"({"scale": [1, "a"]})", R"({"euler": [1e300, 0]})",
                                R"({"sizeDelta": {"x": 1}})", R"(5)"}) {
    SCOPED_TRACE(transform);
    ExpectParseError(std::string(R"({"name": "Root", "children": [{"name": "Child", "transform": )") + transform + "}]}", "Root/Child");
  }
  // Two numbers are enough for a position, leaving z at 0. An unknown transform key is skipped,
  // whereas an unknown component property is an error.
  auto copy = Template::Parse("Fine", nlohmann::json::parse(R"({"transform": {"position": [1, 2], "scale": [2, 2, 2], "ignored": "x"}})"))
                  ->Instantiate();
  EXPECT_EQ(copy->transform()->localPosition(), (Vector3{1, 2, 0}));
  EXPECT_EQ(copy->transform()->localScale(), (Vector3{2, 2, 2}));
}

// A parsed template does not keep the component type usable: once the type is unregistered, making
// a copy throws, and the root of the partial copy must not survive.
TEST_F(TemplateLimitsTest, AComponentTypeGoneSinceTheParseFailsTheCopyCleanly) {
  auto templ = Template::Parse("Gone", nlohmann::json::parse(R"({"name": "G", "children": [{"name": "A"},
      {"name": "B", "components": [{"type": "Holder"}]}]})"));
  ComponentTypes::Unregister("Holder");
  size_t before = LiveRoots();
  EXPECT_THROW(templ->Instantiate(), TemplateError);
  EXPECT_EQ(LiveRoots(), before);
}

TEST_F(AssetsTest, PngDecodesAndBadPngFails) {
  // 1x1 red pixel.
  const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
                               0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
                               0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00,
                               0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E,
                               0x44, 0xAE, 0x42, 0x60, 0x82};
  auto tex = Texture2D::DecodePng(std::vector<uint8_t>(png, png + sizeof(png)));
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 1);
  EXPECT_EQ(tex->rgba()[0], 255);
  EXPECT_EQ(tex->rgba()[1], 0);
  // Three bytes are shorter than the eight-byte PNG signature.
  EXPECT_FALSE(Texture2D::DecodePng({1, 2, 3}));
}

// ---- hostile images ----

// An 8-bit PNG of `width` x `height` (colour type 6 RGBA, 2 RGB or 0 grey), optionally Adam7
// interlaced, whose pixel data stops after `rows` rows (of the whole image or of each pass).
std::vector<uint8_t> MakePng(uint32_t width, uint32_t height, uint8_t colorType, bool interlaced, uint32_t rows = UINT32_MAX) {
  // Samples per pixel, which at 8 bits each is also bytes per pixel.
  const int channels = colorType == 6 ? 4 : colorType == 2 ? 3 : 1;
  std::vector<uint8_t> raw;
  // Appends the rows of one pass, starting at (x0, y0) and stepping by dx and dy. `done` counts
  // rows within this pass, so the `rows` cut applies to each pass separately.
  auto emit = [&](uint32_t x0, uint32_t y0, uint32_t dx, uint32_t dy) {
    // A pass with no pixels takes no bytes at all in a PNG. Without this, an image too narrow for
    // a pass would still get filter bytes for its rows.
    if (x0 >= width || y0 >= height) return;
    uint32_t done = 0;
    for (uint32_t y = y0; y < height && done < rows; y += dy, ++done) {
      // Every PNG row begins with a filter type; 0 means the samples are stored unfiltered.
      raw.push_back(0);
      // The pattern wraps at 256 and differs by column, row and channel, so misplaced pixels show
      // up. At x = 1, y = 2, channel 1 it is 7 + 26 + 50 = 83. `PngFormatsDecodeToRgba` repeats
      // this formula and must change with it.
      for (uint32_t x = x0; x < width; x += dx)
        for (int c = 0; c < channels; ++c) raw.push_back(static_cast<uint8_t>(x * 7 + y * 13 + static_cast<uint32_t>(c) * 50));
    }
  };
  if (interlaced) {
    // The Adam7 passes as start x, start y, step x, step y. The fifth, {0, 2, 2, 4}, takes columns
    // 0, 2, 4... of rows 2, 6, 10...
    const uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : passes) emit(p[0], p[1], p[2], p[3]);
  } else {
    emit(0, 0, 1, 1);
  }
  // `compressBound` gives the worst case; `compress` then overwrites `packedSize` with the real
  // length, and the buffer is trimmed to it.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  // An ASSERT macro returns without a value, which a function returning a vector cannot do, so
  // this is an EXPECT.
  EXPECT_EQ(compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  packed.resize(packedSize);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // PNG stores its integers with the most significant byte first.
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  // The length field counts the data alone, while the checksum covers the type and the data
  // together.
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    be32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    be32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<uint8_t> ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  // After the size come bit depth 8, the colour type, compression and filter methods 0, and the
  // interlace flag, 13 bytes in all. The full size is declared even when `rows` cuts the pixels
  // short, so only the compressed data reveals the gap.
  ihdr.insert(ihdr.end(), {8, colorType, 0, 0, static_cast<uint8_t>(interlaced ? 1 : 0)});
  chunk("IHDR", ihdr);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return out;
}

// The caller passes a finished PNG, so building it is not measured. The mark is reset before
// tracking starts, which keeps one case's reading out of the next.
std::shared_ptr<Texture2D> DecodeTracked(const std::vector<uint8_t>& png, size_t& largest) {
  alloc_probe::largest = 0;
  alloc_probe::tracking = true;
  auto tex = Texture2D::DecodePng(png);
  alloc_probe::tracking = false;
  largest = alloc_probe::largest;
  return tex;
}

TEST_F(AssetsTest, PngFormatsDecodeToRgba) {
  struct Case {
    uint8_t colorType;
    // 37 and 21 are not multiples of 8, so the interlaced images end in partial Adam7 blocks.
    bool interlaced;
  } cases[] = {{6, false}, {6, true}, {2, false}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "colour type " << int(c.colorType) << (c.interlaced ? " interlaced" : ""));
    auto tex = Texture2D::DecodePng(MakePng(37, 21, c.colorType, c.interlaced));
    ASSERT_TRUE(tex);
    ASSERT_EQ(tex->width(), 37);
    ASSERT_EQ(tex->height(), 21);
    ASSERT_EQ(tex->rgba().size(), 37u * 21u * 4u);
    // Mismatches are counted and checked once, so a broken decoder gives one failure instead of up
    // to 3108.
    int wrong = 0;
    for (uint32_t y = 0; y < 21; ++y)
      for (uint32_t x = 0; x < 37; ++x)
        for (uint32_t ch = 0; ch < 4; ++ch) {
          // Grey has a single sample, so red, green and blue must all equal channel 0.
          uint32_t source = c.colorType == 0 ? 0 : ch;
          // Formats without alpha must come out opaque. For RGBA at x = 36, y = 20, alpha is 252 +
          // 260 + 150 = 662, which wraps to 150.
          uint8_t want = ch == 3 && c.colorType != 6 ? 255 : static_cast<uint8_t>(x * 7 + y * 13 + source * 50);
          wrong += tex->rgba()[(y * 37 + x) * 4 + ch] != want;
        }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(AssetsTest, PngPixelBudgetIsASettingCheckedBeforeDecoding) {
  auto png = MakePng(64, 48, 6, false);
  // The image has 3072 pixels: a budget of 3071 refuses it and 3072 accepts it, so the limit is
  // inclusive.
  engine().mutable_settings().maxTexturePixels = 64 * 48 - 1;
  EXPECT_FALSE(Texture2D::DecodePng(png));
  engine().mutable_settings().maxTexturePixels = 64 * 48;
  EXPECT_TRUE(Texture2D::DecodePng(png));
  // An explicit budget takes the place of the setting, which at this point would still allow the
  // image.
  EXPECT_FALSE(Texture2D::DecodePng(png, 100));
  EXPECT_EQ(AppSettings{}.maxTexturePixels, 4096u * 4096u);
}

TEST_F(AssetsTest, PngBombsAndShortImagesFailWithoutAFullSizeBuffer) {
  struct Case {
    const char* what;
    std::vector<uint8_t> png;
    size_t fullSize;  // the buffer the declared image would need
  } cases[] = {
      {"16384 x 16384 declared, over the budget", MakePng(16384, 16384, 6, false, 1), 16384ull * 16384 * 4},
      {"4097 x 4096 declared, over the budget", MakePng(4097, 4096, 6, false, 1), 4097ull * 4096 * 4},
      {"4096 x 4096 declared, two rows given", MakePng(4096, 4096, 6, false, 2), 4096ull * 4096 * 4},
      {"4096 x 4096 interlaced, two rows per pass given", MakePng(4096, 4096, 6, true, 2), 4096ull * 4096 * 4},
      {"512 x 512 cut at a quarter", [] { auto p = MakePng(512, 512, 6, false); p.resize(p.size() / 4); return p; }(), 512ull * 512 * 4},
      {"512 x 512 interlaced cut at a quarter", [] { auto p = MakePng(512, 512, 6, true); p.resize(p.size() / 4); return p; }(), 512ull * 512 * 4},
  };
  // The first two images exceed the default pixel budget, the second by a single column. The 4096
  // x 4096 ones meet it exactly, so they get past that check and have to be refused for their
  // missing data.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t largest = 0;
    EXPECT_FALSE(DecodeTracked(c.png, largest));
    // Half the full size leaves room for working buffers while still ruling out the whole pixel
    // buffer.
    EXPECT_LT(largest, c.fullSize / 2);
  }
  // The same images whole decode.
  size_t largest = 0;
  EXPECT_TRUE(DecodeTracked(MakePng(512, 512, 6, true), largest));
  // A good image must show exactly its 1048576-byte pixel buffer as the largest block. This also
  // proves that the probe sees that buffer, without which the low readings above would mean
  // nothing.
  EXPECT_EQ(largest, 512u * 512 * 4);
}

}  // namespace
}  // namespace engine
