/*
 * Plays the avatar source panel through its buttons, with the device picker and the transport both
 * scripted. A test opens the panel and clicks a source; the picker call is recorded and left
 * waiting until the test answers it or raises the bridge event itself. The panel then uploads the
 * saved picture, and the reply leads to a sprite for the caller, an alert, or a panel waiting to
 * be closed. Results collect in picks_, finished_, the log and the transport's list of sent
 * requests, so the loops over cases empty what they count before each run.
 */
#include "account_ui/panels/ui_get_avatar_panel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "account_ui/panels/ui_choose_avatar_panel.h"
#include "account_ui/testing/gui_test_support.h"
#include "base/base64.h"
#include "engine/ui/ui_driver.h"

namespace com::zarn::sdk {
namespace {

using Answer = test_support::ScriptedTransport::Answer;
using engine::Ref;
using engine::ui::UiDriver;
using test_support::ResultJson;

// Instantiated templates carry the suffix (Clone), so the hierarchy paths must contain it for Find
// and Click to reach the objects.
const std::string kPanel = "ZarnGUI(Clone)/View_main/Layer_popup/ui_get_avatar(Clone)";
const std::string kGrid = "ZarnGUI(Clone)/View_main/Layer_popup/ui_choose_avatar(Clone)";
constexpr const char* kUpload = "api/avatar/upload";

// An empty list yields a successful reply with "user_avatar_list":[], which is how a test
// expresses an accepted upload that stored no avatar.
std::string AvatarJson(const std::string& list) {
  return R"({"success":true,"error":200,"message":"","data":{"user_avatar_list":[)" + list + "]}}";
}
const std::string kStored = AvatarJson(R"({"file_path":"http://127.0.0.1/avatar/17.png","avatar_id":"17"})");

struct Pick {
  bool camera;
  std::string title;
  bool landscape;
};

class GetAvatarPanelTest : public test_support::GuiTest {
 protected:
  // The base class sets up before anything here touches its transport and plugin. The translation
  // of TxChooseAwatar is the title the gallery and camera test later expects in picks_.
  void SetUp() override {
    GuiTest::SetUp();
    gui_ = MakeGui();
    SetTranslations({{"TxSure", "OK"}, {"TxCancel", "Cancel"}, {"TxChooseAwatar", "Pick a face"}, {"Err500", "Server error"}});
    ZarnSDK::UpdateGuiInfo(*gui_);
    transport->SetDefault(Answer::Ok(ResultJson(true, 200)));
    // The picker stays open until the test answers.
    plugin->selectAvatar->SetResponder([this](bool camera, const std::string& title, bool landscape) -> std::optional<common::SelectAvatar::Pick> {
      // Returning nullopt after recording the call keeps the pick open, so that a test can look at
      // the panel while it is busy.
      picks_.push_back({camera, title, landscape});
      return std::nullopt;
    });
  }

  // A function that returns a value cannot use ASSERT, so a failed open is reported by EXPECT and
  // the handler is set only on a live panel. Clearing the log last means that later log checks see
  // nothing from the opening itself.
  Ref<UIGetAvatarPanel> Open() {
    auto panel = gui_->ShowPanelNow(UIDefind::UI_GET_AVATAR).As<UIGetAvatarPanel>();
    EXPECT_TRUE(panel.alive());
    if (panel.alive())
      panel->SetFinishHandler([this](const std::string& id, Ref<engine::Sprite> sprite) { finished_.emplace_back(id, sprite); });
    Advance(1);  // the entrance ends, the touch background is in
    log().Clear();
    return panel;
  }
  // Opens the panel and picks from the gallery; the picker waits.
  Ref<UIGetAvatarPanel> Picking() {
    auto panel = Open();
    EXPECT_EQ(UiDriver::Click(kPanel + "/View/Button_picture"), "Button_picture");
    return panel;
  }
  static std::filesystem::path AvatarFile() { return engine::Engine::Get().settings().persistentDataPath / "avatar.png"; }
  static void WriteAvatar(const std::vector<uint8_t>& bytes) {
    // The stream is a temporary and is closed at the end of this statement, so the bytes are on
    // disk before the caller goes on.
    std::ofstream(AvatarFile(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The result is also false when the panel no longer exists. Tests that mean "hidden but open"
  // therefore check that kPanel is alive as well.
  static bool ViewShown() { return Find(kPanel + "/View").alive() && Find(kPanel + "/View")->activeSelf(); }
  // Counts the requests since transport->sent was last cleared whose address contains the upload
  // path; other requests do not disturb the number.
  size_t Uploads() const {
    size_t n = 0;
    for (const auto& s : transport->sent) n += s.Address().find(kUpload) != std::string::npos ? 1 : 0;
    return n;
  }

  Ref<ZarnGUI> gui_;
  std::vector<Pick> picks_;
  std::vector<std::pair<std::string, Ref<engine::Sprite>>> finished_;
};

TEST_F(GetAvatarPanelTest, GalleryAndCameraCallThePickerWithTheViewHiddenAndTheBackgroundInert) {
  for (bool camera : {false, true}) {
    SCOPED_TRACE(camera ? "camera" : "gallery");
    picks_.clear();
    auto panel = Open();
    EXPECT_EQ(UiDriver::Click(kPanel + (camera ? "/View/Button_camera" : "/View/Button_picture")), camera ? "Button_camera" : "Button_picture");
    ASSERT_EQ(picks_.size(), 1u);
    EXPECT_EQ(picks_[0].camera, camera);
    EXPECT_EQ(picks_[0].title, "Pick a face");
    EXPECT_FALSE(picks_[0].landscape);
    EXPECT_FALSE(panel->hideAble());
    EXPECT_FALSE(ViewShown());
    // The handler is called directly while the pick is open. Since hideAble is false at this
    // point, the panel must still be there after the next frame.
    panel->OnClickBackgroundHandler();
    Step();
    EXPECT_TRUE(Find(kPanel).alive());
    // Cancelling closes the whole panel, which lets the second round of the loop open a fresh one
    // for the camera.
    EXPECT_TRUE(plugin->selectAvatar->Answer(common::SelectAvatar::Pick::Cancel()));
    Advance(0.2f);
    EXPECT_FALSE(Find(kPanel).alive());
  }
  // Landscape is passed as the manager sees it.
  engine().mutable_settings().screenWidth = 1920;
  // 1920 by 1080 is wider than high. The size is changed and a frame stepped before the panel
  // opens, so the pick is made with the new orientation in effect.
  engine().mutable_settings().screenHeight = 1080;
  Step();
  picks_.clear();
  Picking();
  ASSERT_EQ(picks_.size(), 1u);
  EXPECT_TRUE(picks_[0].landscape);
  EXPECT_TRUE(finished_.empty());
}

TEST_F(GetAvatarPanelTest, PickerAnswersUploadTheSavedPictureOrCloseOrAreIgnored) {
  const auto picture = common::SelectAvatar::DefaultPicture();
  // The file field says whether a picture is on disk before the event arrives. The line field is a
  // log prefix that is joined with AvatarPath(), and nullptr skips the log check.
  struct Case {
    const char* name;
    std::vector<std::string> event;
    bool file;
    bool uploads;
    bool open;
    bool hideAble;
    const char* line;
  };
  // The outcome "1" alone leads to an upload, and only if the file exists. "0", "-1" and a missing
  // outcome close the panel, while an event of another name leaves it open and still busy.
  const std::vector<Case> cases = {
      {"picked", {"Choose Avatar", "1"}, true, true, true, false, "ZarnSDK.GUI.UIGetAvatarPanel: valid = True, select path = "},
      {"picked, file gone", {"Choose Avatar", "1"}, false, false, true, true,
       "ZarnSDK.GUI.UIGetAvatarPanel Invalid image when OnOriginalEventHandler\xEF\xBC\x9A"},
      {"cancelled", {"Choose Avatar", "0"}, true, false, false, true, nullptr},
      {"not saved", {"Choose Avatar", "-1"}, true, false, false, true, nullptr},
      {"no outcome", {"Choose Avatar"}, true, false, false, true, nullptr},
      {"another event", {"Other", "1"}, true, false, true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport->sent.clear();
    // A picture left by the case before would turn "file gone" into a normal upload, so the file
    // is removed first and written again only where the case wants it.
    std::filesystem::remove(AvatarFile());
    if (c.file) WriteAvatar(picture);
    auto panel = Picking();
    // The event is raised directly instead of through the picker, which allows lists of any shape,
    // such as one with no outcome element.
    ZarnSDK::OnOriginalEvent.Invoke(c.event);
    // Busy while the upload runs.
    if (c.open) {
      // Checked before time advances, because the picked case must still be busy with its upload
      // here.
      EXPECT_EQ(panel->hideAble(), c.hideAble);
    }
    Advance(0.2f);
    EXPECT_EQ(Find(kPanel).alive(), c.open);
    EXPECT_EQ(Uploads(), c.uploads ? 1u : 0u);
    if (c.line) {
      EXPECT_TRUE(log().Contains(std::string(c.line) + UIGetAvatarPanel::AvatarPath())) << log().All();
    }
    if (c.uploads) {
      // sent was emptied at the start of the case, so its last entry is this upload. The content
      // must be the exact bytes of the file in base64.
      EXPECT_EQ(transport->sent.back().Field("file_format"), ".png");
      EXPECT_EQ(transport->sent.back().Field("file_content"), base::base64::Encode(picture));
    }
    if (c.open) {
      EXPECT_FALSE(ViewShown());
      // Cases that leave the panel open close it here, so the next one starts without it.
      gui_->HideAllPanel();
      Advance(0.2f);
    }
  }
  EXPECT_TRUE(finished_.empty());
}

TEST_F(GetAvatarPanelTest, UploadAnswersLoadThePictureOrLeaveThePanelToTheBackground) {
  const auto picture = common::SelectAvatar::DefaultPicture();
  struct Case {
    const char* name;
    std::optional<Answer> answer;  // none: the upload is refused (no network)
    // With false the picture is replaced after the pick but before the sprite is loaded.
    bool pictureLater;             // false: the file is no PNG when the sprite loads
    bool finishes;
    bool closes;
    const char* line;
    bool alert = false;
  };
  const std::vector<Case> cases = {
      {"refused", std::nullopt, true, false, false, nullptr},
      {"failed", Answer::Ok(ResultJson(false, 500)), true, false, false, nullptr, true},
      {"no stored avatar", Answer::Ok(AvatarJson("")), true, false, false, "ZarnSDK.GUI.UIGetAvatarPanel Invalid data when OnUploadResultHandler:"},
      {"stored", Answer::Ok(kStored), true, true, true, "ZarnSDK.GUI.UIGetAvatarPanel.LoadSprite:file://"},
      {"stored, picture unreadable", Answer::Ok(kStored), false, false, true,
       "ZarnSDK.GUI.UIGetAvatarPanel Avatar load failed when LoadSprite:Not a PNG image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    finished_.clear();
    // Set in both directions for each case, so the missing network of the refused case does not
    // carry over into the next.
    engine().mutable_settings().reachability = c.answer ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                                                        : engine::NetworkReachability::NotReachable;
    if (c.answer) transport->SetDefault(*c.answer);
    WriteAvatar(picture);
    auto panel = Picking();
    ASSERT_TRUE(plugin->selectAvatar->Answer(common::SelectAvatar::Pick::Picture(picture)));
    // The overwrite falls between the picker's answer and the frames that bring the reply. The
    // upload can thus succeed while the sprite load finds four bytes that are no PNG.
    if (!c.pictureLater) WriteAvatar({'n', 'o', 'p', 'e'});
    Advance(0.3f);
    if (c.line) {
      EXPECT_TRUE(log().Contains(c.line)) << log().All();
    }
    // Has to stop the test on a mismatch, since the lines below index finished_[0].
    ASSERT_EQ(finished_.size(), c.finishes ? 1u : 0u);
    if (c.finishes) {
      EXPECT_EQ(finished_[0].first, "17");
      auto sprite = finished_[0].second;
      ASSERT_TRUE(sprite.alive());
      // The sprite must cover the whole 64 by 64 picture and have its pivot in the centre.
      EXPECT_EQ(sprite->rect(), (engine::Rect{0, 0, 64, 64}));
      EXPECT_EQ(sprite->pivot(), (engine::Vector2{0.5f, 0.5f}));
      // The panel closes when it finishes, so its id is read only if the reference is still alive.
      EXPECT_EQ(panel.alive() ? panel->avatarUid() : "17", "17");
    }
    // Failures are the manager's alerts.
    auto alert = engine().FindObjectOfType<UIAlertPanel>();
    EXPECT_EQ(alert.alive(), c.alert);
    if (alert.alive()) {
      alert->OnClickSureHandler();
      Advance(0.2f);
    }
    // An unreadable picture closes the panel too, but without calling the finish handler; finishes
    // and closes are separate columns for that reason.
    if (c.closes) {
      EXPECT_FALSE(Find(kPanel).alive());
      continue;
    }
    // Waiting: the view stays hidden, the background closes the panel.
    ASSERT_TRUE(panel.alive());
    EXPECT_TRUE(panel->hideAble());
    EXPECT_FALSE(ViewShown());
    panel->OnClickBackgroundHandler();
    Advance(0.2f);
    EXPECT_FALSE(Find(kPanel).alive());
  }
}

TEST_F(GetAvatarPanelTest, APickerThatThrowsShowsTheViewAgain) {
  // With the registry emptied the picker call fails within the click itself, so the checks can
  // follow without advancing time.
  engine::android::JavaRegistry::Get().Reset();  // no picker class
  auto panel = Picking();
  EXPECT_TRUE(panel->hideAble());
  EXPECT_TRUE(ViewShown());
  EXPECT_TRUE(log().Contains("ZarnSDK.GUI.UIGetAvatarPanel Choose failed: ")) << log().All();
  panel->OnClickBackgroundHandler();
  Advance(0.2f);
  EXPECT_FALSE(Find(kPanel).alive());
}

TEST_F(GetAvatarPanelTest, AnswersAfterThePanelIsGoneDoNothing) {
  WriteAvatar(common::SelectAvatar::DefaultPicture());
  // A good reply is scripted on purpose: if a handler were still joined, an upload could go
  // through and show up in the counts below.
  transport->Script(kUpload, Answer::Ok(kStored));
  Picking();
  gui_->HideAllPanel();
  Advance(0.2f);
  ASSERT_FALSE(Find(kPanel).alive());
  ZarnSDK::OnOriginalEvent.Invoke({"Choose Avatar", "1"});
  user->OnUploadAvatarResult.Invoke(std::make_shared<ResultInfo>());
  Advance(0.2f);
  EXPECT_EQ(Uploads(), 0u);
  EXPECT_TRUE(finished_.empty());
}

TEST_F(GetAvatarPanelTest, BuiltInAvatarsComeFromTheGridPanel) {
  auto panel = Open();
  EXPECT_EQ(UiDriver::Click(kPanel + "/View/Button_buildin"), "Button_buildin");
  Advance(1);
  ASSERT_TRUE(Find(kGrid).alive());
  // Cancel on the grid: the source panel stays.
  UiDriver::Click(kGrid + "/View/Layout_btn/Button_cancel");
  Advance(0.2f);
  EXPECT_FALSE(Find(kGrid).alive());
  EXPECT_TRUE(Find(kPanel).alive());
  EXPECT_TRUE(finished_.empty());
  // Id 3 (the third cell when not logged in) goes through to the caller and both close.
  UiDriver::Click(kPanel + "/View/Button_buildin");
  Advance(1);
  // Cells are numbered from 0, so Box_avatar (2) is the third cell and gives id 3 and the sprite
  // icon_avatar_3.
  UiDriver::Click(kGrid + "/View/Scroll View/Avatart_content/Box_item (0)/Box_avatar (2)");
  UiDriver::Click(kGrid + "/View/Layout_btn/Button_sure");
  Advance(0.2f);
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0].first, "3");
  EXPECT_TRUE(finished_[0].second == gui_->GetSprite("icon_avatar_3"));
  EXPECT_FALSE(Find(kGrid).alive());
  EXPECT_FALSE(Find(kPanel).alive());
  // Logged in, nothing is selected: sure closes the grid only.
  ZarnSDK::Runtime()->set_IsLogin(true);
  finished_.clear();
  Open();
  UiDriver::Click(kPanel + "/View/Button_buildin");
  Advance(1);
  UiDriver::Click(kGrid + "/View/Layout_btn/Button_sure");
  Advance(0.2f);
  EXPECT_FALSE(Find(kGrid).alive());
  EXPECT_TRUE(Find(kPanel).alive());
  EXPECT_TRUE(finished_.empty());
}

}  // namespace
}  // namespace com::zarn::sdk
