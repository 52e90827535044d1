/*
 * Checks the stored device id and the device facts by calling them over the Java bridge. The id
 * tests count on starting without a stored id, and the order of calls inside them matters, because
 * the first usable candidate decides the later answers.
 */
#include "platform/plugin/client_helper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/plugin_test_support.h"

namespace com::zarn::common {
namespace {

using engine::android::AndroidJavaClass;
using engine::android::AndroidJavaException;

class ClientHelperTest : public test_support::PluginTest {
 protected:
  // The class handle is a temporary that lasts for this one call, and is released even when the
  // call throws.
  std::string GetUID(const char* candidate) { return AndroidJavaClass(ClientHelper::kClassName).CallStatic<std::string>("GetUID", candidate); }
};

TEST_F(ClientHelperTest, GetUIDKeepsTheFirstCandidateAcrossRestarts) {
  EXPECT_EQ(GetUID("first"), "first");
  EXPECT_EQ(GetUID("second"), "first");
  // A restart: the plug-in is loaded afresh and reads its own store.
  java().Reset();
  // Reset dropped the registered classes, so the plug-in has to be installed again before the next
  // call.
  ZarnPlugin::Install();
  EXPECT_EQ(GetUID("third"), "first");
  EXPECT_TRUE(std::filesystem::exists(temp_->path() / "persistent" / ClientHelper::kStoreFileName));
  EXPECT_EQ(ClientHelper::StorePath(), temp_->path() / "persistent" / ClientHelper::kStoreFileName);
}

TEST_F(ClientHelperTest, AnEmptyOrNullCandidateIsNotKept) {
  EXPECT_EQ(GetUID(""), "");
  // Asking for an optional result tells the expected empty text from a null.
  EXPECT_EQ(AndroidJavaClass(ClientHelper::kClassName).CallStatic<std::optional<std::string>>("GetUID", std::optional<std::string>{}), "");
  // Has to come before the "real" call, which creates the file.
  EXPECT_FALSE(std::filesystem::exists(ClientHelper::StorePath()));
  EXPECT_EQ(GetUID("real"), "real");
  EXPECT_EQ(GetUID(""), "real");
}

TEST_F(ClientHelperTest, AnUnreadableStoreIsReplacedAndAnUnwritableOneThrows) {
  std::filesystem::create_directories(ClientHelper::StorePath().parent_path());
  // The unnamed stream closes at the end of the statement, so the broken text is on disk before
  // GetUID reads it.
  std::ofstream(ClientHelper::StorePath()) << "{not json";
  EXPECT_EQ(GetUID("fresh"), "fresh");
  // A second candidate shows that "fresh" was really stored and not just handed back.
  EXPECT_EQ(GetUID("other"), "fresh");

  // The file has to go first, as a folder cannot be created over it.
  std::filesystem::remove(ClientHelper::StorePath());
  std::filesystem::create_directories(ClientHelper::StorePath());  // a folder where the file goes
  try {
    GetUID("lost");
    FAIL() << "no exception";
  } catch (const AndroidJavaException& e) {
    EXPECT_EQ(e.javaClassName(), "java.io.IOException") << e.what();
  }
  // A call that throws is recorded too, with its exception class.
  EXPECT_EQ(java().Calls().back().exception, "java.io.IOException");
  ExpectNoLiveHandles();
}

TEST_F(ClientHelperTest, DeviceFactsHaveDefaultsAndCanBeSet) {
  AndroidJavaClass helper(ClientHelper::kClassName);
  EXPECT_EQ(helper.CallStatic<std::string>("getLanguage"), "en");
  EXPECT_EQ(helper.CallStatic<std::string>("getRegionCode"), "US");
  EXPECT_EQ(helper.CallStatic<std::string>("GetDeepLink"), "");
  // The handle was opened before these changes, so the new answers show that values are read at
  // call time. They also come back exactly as set, even a region written as "zh_CN".
  plugin().clientHelper->SetLanguage("zh-Hant-TW");
  plugin().clientHelper->SetRegionCode("zh_CN");
  plugin().clientHelper->SetDeepLink("ovix://open?level=3");
  EXPECT_EQ(helper.CallStatic<std::string>("getLanguage"), "zh-Hant-TW");
  EXPECT_EQ(helper.CallStatic<std::string>("getRegionCode"), "zh_CN");
  EXPECT_EQ(helper.CallStatic<std::string>("GetDeepLink"), "ovix://open?level=3");
}

}  // namespace
}  // namespace com::zarn::common
