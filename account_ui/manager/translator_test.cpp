/*
 * Checks the translator on small tables written in the tests, then the shared table and the
 * UIUtils helpers inside the GUI fixture. The first group builds LocalTranslate directly and needs
 * no engine set-up beyond a log capture. The second group relies on the fixture for its temporary
 * folder, its captured log and a way to write templates.
 */
#include "account_ui/manager/translator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "account_ui/testing/gui_test_support.h"
#include "account_ui/manager/ui_utils.h"

namespace com::zarn::sdk {
namespace {

TEST(LocalTranslateTest, MissingKeysReadAsTheDefaultOrTheKeyInBrackets) {
  LocalTranslate t("TxOk,zh,tw,OK\n", "en");
  EXPECT_EQ(t.GetText("TxOk", std::nullopt), "OK");
  EXPECT_EQ(t.GetText("TxNo", std::nullopt), "[TxNo]");
  // An empty default is returned as it is, not replaced by the bracketed key; callers can so tell
  // that a key is missing.
  EXPECT_EQ(t.GetText("TxNo", ""), "");
  EXPECT_EQ(t.GetText("TxNo", "fallback"), "fallback");
}

TEST(LocalTranslateTest, TheLanguagePicksTheColumn) {
  struct Case {
    const char* language;
    int column;
  } cases[] = {{"zh-CN", 1}, {"zh-Hant-TW", 2}, {"zh-tw", 2}, {"en-US", 3}, {"zh", 3}, {"zh-Hans-CN", 1}, {"", 3}};
  for (const auto& c : cases) EXPECT_EQ(LocalTranslate::ColumnOf(c.language), c.column) << c.language;
  LocalTranslate tw("K,cn,tw,en\n", "zh-Hant-TW");
  EXPECT_EQ(tw.GetText("K", std::nullopt), "tw");
}

TEST(LocalTranslateTest, RowsSplitOnLineEndsAndCommasSkippingIncompleteOnes) {
  engine::ScopedLogCapture log;
  // The byte order mark is a literal of its own because a hex escape takes in every hex digit
  // after it, and the F of "First" would be one. The last row has no line end, to show that it is
  // still read.
  const std::string table =
      "\xEF\xBB\xBF"
      "First,a,b,one\r\n"
      "Short,a,b\n"
      ",a,b,nokey\n"
      "EmptyCell,a,b,\n"
      "Dup,a,b,first\n"
      "Dup,a,b,second\n"
      "Cr,a,b,x\ry\n"
      "Last,a,b,end";
  LocalTranslate t(table, "en-GB");
  EXPECT_EQ(t.GetText("First", std::nullopt), "one");  // the BOM is not part of the key
  EXPECT_EQ(t.GetText("Short", std::nullopt), "[Short]");
  EXPECT_EQ(t.GetText("EmptyCell", ""), "");
  EXPECT_EQ(t.GetText("Dup", std::nullopt), "first");
  EXPECT_EQ(t.GetText("Cr", std::nullopt), "x\ry");
  EXPECT_EQ(t.GetText("Last", std::nullopt), "end");
  // First, Dup, Cr and Last remain; the short row, the one without a key and the one with an empty
  // cell are left out.
  EXPECT_EQ(t.Count(), 4u);
  EXPECT_TRUE(log->Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.LocalTranslate Error: Duplicate key, key = Dup"));
}

using UIUtilsTest = test_support::GuiTest;

TEST_F(UIUtilsTest, TheSharedTableShipsWithTheInterface) {
  auto t = LocalTranslate::Instance();
  EXPECT_EQ(t, LocalTranslate::Instance());
  // Comparing with the bracketed form proves that the key exists without tying the test to its
  // wording.
  EXPECT_NE(t->GetText("LogoutWarn", std::nullopt), "[LogoutWarn]");
  EXPECT_NE(t->GetText("BackLoginWarn", std::nullopt), "[BackLoginWarn]");
}

TEST_F(UIUtilsTest, GetChildSearchesPreOrderAndNeverTheObjectItself) {
  auto make = [](const std::string& name, const engine::Ref<engine::SceneObject>& parent) {
    auto o = engine::SceneObject::Create(name, true);
    if (parent.alive()) o->transform()->SetParent(parent->transform(), false);
    return o;
  };
  auto root = make("X", {});
  auto first = make("A", root);
  auto grandchild = make("X", first);
  auto second = make("X", root);
  // Inactive on purpose: the look-ups below must still find it.
  second->SetActive(false);
  // The X under A comes before the root's second child in pre-order; a search level by level would
  // return the second child instead.
  EXPECT_EQ(UIUtils::GetChild(root->transform(), "X"), grandchild->transform());
  EXPECT_TRUE(UIUtils::GetChild(grandchild->transform(), "X").IsNull());
  grandchild->AddComponent<engine::ui::Text>();
  auto own = root->AddComponent<engine::ui::Text>();
  second->AddComponent<engine::ui::Image>();
  EXPECT_EQ(UIUtils::GetComponent<engine::ui::Text>(root->transform(), ""), own);
  // The root is also called X but has no Image, and the grandchild X has only a Text, so the
  // inactive second child is the match.
  EXPECT_EQ(UIUtils::GetComponent<engine::ui::Image>(root->transform(), "X")->gameObject(), second);
  EXPECT_TRUE(UIUtils::GetComponent<engine::ui::Image>(root->transform(), "A").IsNull());
}

TEST_F(UIUtilsTest, FilesAndPaths) {
  EXPECT_FALSE(UIUtils::ReadBytes("").has_value());
  EXPECT_FALSE(UIUtils::ReadBytes((temp_->path() / "missing.png").string()).has_value());
  auto file = temp_->path() / "avatar.png";
  std::ofstream(file) << "abc";
  EXPECT_EQ(UIUtils::ReadBytes(file.string()), (std::vector<uint8_t>{'a', 'b', 'c'}));
  auto dir = temp_->path() / "a-folder";
  std::filesystem::create_directories(dir);
  // A folder passes the existence check and fails later, which is why it leaves a warning while
  // the two paths above return quietly.
  EXPECT_FALSE(UIUtils::ReadBytes(dir.string()).has_value());
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.ReadBytes failed! path = " + dir.string() + " with err = "));
  // An empty name gives the folder itself, with no slash added at the end.
  EXPECT_EQ(UIUtils::GetPersistentPath(""), engine::Application::persistentDataPath());
  EXPECT_EQ(UIUtils::GetPersistentFilePath("avatar.png"), "file://" + engine::Application::persistentDataPath() + "/avatar.png");
  EXPECT_EQ(UIUtils::ToSlashPath("a\\b\\c"), "a/b/c");
  EXPECT_EQ(UIUtils::GetPrefabPath("ui_alert"), "Prefabs/ui_alert");
}

TEST_F(UIUtilsTest, InstantiateLogsAMissingOrBrokenTemplateAndReturnsNull) {
  EXPECT_TRUE(UIUtils::Instantiate("Prefabs/none", {}).IsNull());
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "ZarnSDK.GUI.UIUtils.Init Instantiate: path = Prefabs/none"));
  // This template exists, but "big" is no number for fontSize, so building it fails. The log line
  // starts like the one for a missing template.
  WriteTemplate("Prefabs/broken", {{"name", "b"}, {"components", {{{"type", "Text"}, {"props", {{"fontSize", "big"}}}}}}});
  EXPECT_TRUE(UIUtils::Instantiate("Prefabs/broken", {}).IsNull());
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "ZarnSDK.GUI.UIUtils.Init Instantiate: path = Prefabs/broken"));
}

}  // namespace
}  // namespace com::zarn::sdk
