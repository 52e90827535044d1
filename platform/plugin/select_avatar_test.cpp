/*
 * Picks avatars through the Java bridge by class name and checks the two places where a result
 * shows: the status string in the "Choose Avatar" event (1 saved, 0 cancelled, -1 not saved) and
 * the file in the persistent folder. A responder decides what the simulated picker returns; with
 * none installed, a default picture is saved. Events are read after Step(), since they are
 * delivered at the start of the next frame.
 */
#include "platform/plugin/select_avatar.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/testing/plugin_test_support.h"

namespace com::zarn::common {
namespace {

using engine::android::AndroidJavaClass;
using engine::android::AndroidJavaException;
using EventList = std::vector<std::vector<std::string>>;

class SelectAvatarTest : public test_support::PluginTest {
 protected:
  void Choose(bool camera, const std::string& fileName) {
    AndroidJavaClass(SelectAvatar::kClassName).CallStatic("Choose", camera, fileName, "Choose an avatar", false);
  }
  std::filesystem::path Saved(const std::string& name = "avatar.png") { return temp_->path() / "persistent" / name; }
  // A missing file gives an empty vector, because reading from a stream that failed to open ends
  // at once.
  std::vector<uint8_t> Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(SelectAvatarTest, DefaultPickSavesAPngAndReportsOne) {
  auto received = ReceiveEvents();
  Choose(false, "avatar.png");
  Step();
  EXPECT_EQ(Events(*received), (EventList{{"Choose Avatar", "1"}}));
  auto bytes = Read(Saved());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Reading the header is enough to learn the size; a missing or empty file fails here with
  // libpng's own message.
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) << image.message;
  EXPECT_EQ(image.width, 64u);
  EXPECT_EQ(image.height, 64u);
  png_image_free(&image);
}

TEST_F(SelectAvatarTest, ResponderPicksCancelsOrLeavesThePickerOpen) {
  auto received = ReceiveEvents();
  std::vector<bool> cameras;
  std::optional<SelectAvatar::Pick> next = SelectAvatar::Pick::Picture({1, 2, 3});
  // Captures next by reference, so each assignment below changes the answer to the following
  // Choose without installing a new responder.
  plugin().selectAvatar->SetResponder([&](bool camera, const std::string& title, bool) {
    cameras.push_back(camera);
    EXPECT_EQ(title, "Choose an avatar");
    return next;
  });
  Choose(true, "avatar.png");
  next = SelectAvatar::Pick::Cancel();
  Choose(false, "avatar.png");
  next = std::nullopt;
  Choose(false, "avatar.png");
  Step();
  EXPECT_EQ(Events(*received), (EventList{{"Choose Avatar", "1"}, {"Choose Avatar", "0"}}));
  EXPECT_EQ(Read(Saved()), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(cameras, (std::vector<bool>{true, false, false}));

  // The third Choose left the picker open and sent no event. This answer closes it, so the one
  // after it is turned away and the file keeps 9.
  EXPECT_TRUE(plugin().selectAvatar->Answer(SelectAvatar::Pick::Picture({9})));
  EXPECT_FALSE(plugin().selectAvatar->Answer(SelectAvatar::Pick::Picture({8}))) << "nothing open";
  Step();
  EXPECT_EQ(Events(*received).back(), (std::vector<std::string>{"Choose Avatar", "1"}));
  EXPECT_EQ(Read(Saved()), (std::vector<uint8_t>{9}));
}

TEST_F(SelectAvatarTest, APictureThatCannotBeSavedReportsMinusOne) {
  auto received = ReceiveEvents();
  std::filesystem::create_directories(Saved() / "x");  // a non-empty folder where the file goes
  Choose(false, "avatar.png");
  plugin().selectAvatar->SetResponder([](bool, const std::string&, bool) { return SelectAvatar::Pick::Picture({}); });
  Choose(false, "other.png");
  Step();
  EXPECT_EQ(Events(*received), (EventList{{"Choose Avatar", "-1"}, {"Choose Avatar", "-1"}}));
  EXPECT_FALSE(std::filesystem::exists(Saved("other.png")));
}

TEST_F(SelectAvatarTest, FileNamesThatLeaveTheDataFolderAreRefused) {
  auto received = ReceiveEvents();
  // The explicit length 3 keeps the NUL inside the last name; built from the literal alone, the
  // string would end after "a".
  for (const std::string& name : std::vector<std::string>{"../avatar.png", "/tmp/avatar.png", "sub/avatar.png", "sub\\avatar.png", "", ".", "..", std::string("a\0b", 3)}) {
    try {
      Choose(false, name);
      ADD_FAILURE() << "accepted " << name;
    } catch (const AndroidJavaException& e) {
      EXPECT_EQ(e.javaClassName(), "java.lang.IllegalArgumentException") << name;
    }
  }
  // Gives a wrongly queued event the chance to arrive, so that the empty list proves none was
  // sent.
  Step();
  EXPECT_TRUE(received->empty());
  EXPECT_FALSE(std::filesystem::exists(temp_->path() / "avatar.png"));
  ExpectNoLiveHandles();
}

}  // namespace
}  // namespace com::zarn::common
