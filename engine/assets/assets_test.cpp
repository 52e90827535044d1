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
