#include "engine/assets/assets.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/test_support/engine_fixture.h"

namespace engine {
namespace {

struct Settings {
  std::string server;
  int retries = 0;
};

struct Label : Component {
  std::string text;
  Color color;
  Vector2 size;
};

struct Panel : Component {
  Ref<Label> title;
  Ref<SceneObject> body;
  Ref<TextAsset> notes;
  std::vector<int> steps;
  int awakeSeen = -1;
  void Awake() override { awakeSeen = title.IsNull() ? 0 : 1; }
};

class AssetsTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    DataAssetTypes::Register<Settings>("Settings", [](const nlohmann::json& j) {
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
  void Write(const std::string& rel, const std::string& text) {
    auto p = engine().settings().resourcesPath / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
};

TEST_F(AssetsTest, LoadsByPathWithoutExtensionTypedAndCaseSensitive) {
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
  EXPECT_EQ(data->record<Label>(), nullptr);
}

// A data-asset type whose asset is its own class.
class Palette : public DataAsset {
 public:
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

TEST_F(AssetsTest, RefusesPathsOutsideTheResourcesFolder) {
  std::ofstream(temp_->path() / "secret.txt") << "x";
  for (const char* p : {"../secret", "/etc/passwd", "a\\..\\b", ""}) EXPECT_FALSE(Resources::Load(p)) << p;
}

TEST_F(AssetsTest, BadFilesAreLoggedNotThrown) {
  Write("bad/broken.asset.json", "{not json");
  Write("bad/unknown.asset.json", R"({"type": "Nope"})");
  EXPECT_FALSE(Resources::Load("bad/broken"));
  EXPECT_FALSE(Resources::Load("bad/unknown"));
  EXPECT_TRUE(log().Contains(LogLevel::Error, "bad/broken"));
}

TEST_F(AssetsTest, TemplateInstancesResolveReferencesPerCopyAndWakeAsAWhole) {
  Write("notes.txt", "hello");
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
  EXPECT_EQ(pa->title->color, (Color{1, 0, 0, 1}));
  EXPECT_FALSE(pa->title == pb->title) << "each copy refers to its own objects";
  EXPECT_EQ(pa->body->transform(), a->transform()->Find("Body/Inner"));
  EXPECT_FALSE(pa->body->activeInHierarchy());
  EXPECT_EQ(pa->notes->text(), "hello");
  EXPECT_EQ(pa->steps, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(pa->title->GetComponent<RectTransform>()->sizeDelta(), (Vector2{100, 20}));
  // A live copy of an instance works too.
  auto c = Instantiate(a);
  EXPECT_EQ(c->GetComponent<Panel>()->steps, (std::vector<int>{1, 2, 3}));
}

TEST_F(AssetsTest, UnknownTypeOrPropertyIsALoadErrorNamingTheTemplate) {
  Write("ui/BadType.prefab.json", R"({"name": "X", "components": [{"type": "Missing"}]})");
  Write("ui/BadProp.prefab.json", R"({"name": "X", "components": [{"type": "Label", "props": {"nope": 1}}]})");
  EXPECT_FALSE(Resources::Load<Template>("ui/BadType"));
  EXPECT_TRUE(log().Contains(LogLevel::Error, "BadType"));
  EXPECT_TRUE(log().Contains("Missing"));
  EXPECT_FALSE(Resources::Load<Template>("ui/BadProp"));
  EXPECT_TRUE(log().Contains("Label.nope"));
}

TEST_F(AssetsTest, BrokenReferenceFailsTheInstanceAndLeavesNothingBehind) {
  Write("ui/Dangling.prefab.json", R"({"name": "D", "components": [{"type": "Panel", "props": {"title": {"ref": "Nowhere"}}}]})");
  auto templ = Resources::Load<Template>("ui/Dangling");
  ASSERT_TRUE(templ);
  size_t before = engine().roots().size();
  EXPECT_THROW(Instantiate(templ), TemplateError);
  Step();
  EXPECT_EQ(engine().roots().size(), before);
}

// ---- hostile templates ----

struct Holder : Component {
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
  void TearDown() override {
    ComponentTypes::Unregister("Holder");
    AssetsTest::TearDown();
  }
  size_t LiveRoots() {
    size_t n = 0;
    for (const auto& r : engine().roots())
      if (!r->IsDestroyed()) ++n;
    return n;
  }
  // Parse must fail with a TemplateError whose text holds `needle`.
  static void ExpectParseError(const std::string& text, const std::string& needle) {
    try {
      Template::Parse("Hostile", nlohmann::json::parse(text));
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
  for (int i = 0; i < levels; ++i) text += i + 1 < levels ? R"({"name": "n", "children": [)" : R"({"name": "n"})";
  for (int i = 1; i < levels; ++i) text += "]}";
  return text;
}

TEST_F(TemplateLimitsTest, NestingIsCappedAtTheDepthLimit) {
  auto deepest = Template::Parse("Deep", nlohmann::json::parse(NestedNodes(Template::kMaxDepth)));
  auto copy = deepest->Instantiate();
  std::string path = "n";
  for (int i = 2; i < Template::kMaxDepth; ++i) path += "/n";
  EXPECT_TRUE(copy->transform()->Find(path)) << "the deepest allowed level is built";

  for (int levels : {Template::kMaxDepth + 1, 20000}) ExpectParseError(NestedNodes(levels), "nested deeper than 256 levels");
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.props);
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
  auto copy = Template::Parse("Values", nlohmann::json::parse(R"({"components": [{"type": "Holder", "props":
      {"count": -2147483648, "small": 200.0, "big": -9007199254740993, "ratio": -2.5}}]})"))->Instantiate();
  auto h = copy->GetComponent<Holder>();
  EXPECT_EQ(h->count, INT32_MIN);
  EXPECT_EQ(h->small, 200);
  EXPECT_EQ(h->big, -9007199254740993LL);
  EXPECT_EQ(h->ratio, -2.5f);

  for (const char* layer : {"1e300", "4294967301", "9e23", "2.5", "\"5\""})
    ExpectParseError(std::string(R"({"name": "L", "layer": )") + layer + "}", "layer");
  EXPECT_EQ(Template::Parse("Layer", nlohmann::json::parse(R"({"layer": 31})"))->Instantiate()->layer(), 31);
}

TEST_F(TemplateLimitsTest, BadTransformValuesFailTheParse) {
  for (const char* transform : {R"({"anchorMin": "x"})", R"({"position": [1]})", R"({"scale": [1, "a"]})", R"({"euler": [1e300, 0]})",
                                R"({"sizeDelta": {"x": 1}})", R"(5)"}) {
    SCOPED_TRACE(transform);
    ExpectParseError(std::string(R"({"name": "Root", "children": [{"name": "Child", "transform": )") + transform + "}]}", "Root/Child");
  }
  auto copy = Template::Parse("Fine", nlohmann::json::parse(R"({"transform": {"position": [1, 2], "scale": [2, 2, 2], "ignored": "x"}})"))
                  ->Instantiate();
  EXPECT_EQ(copy->transform()->localPosition(), (Vector3{1, 2, 0}));
  EXPECT_EQ(copy->transform()->localScale(), (Vector3{2, 2, 2}));
}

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
  EXPECT_FALSE(Texture2D::DecodePng({1, 2, 3}));
}

}  // namespace
}  // namespace engine
