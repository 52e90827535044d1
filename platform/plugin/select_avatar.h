#pragma once
// com.zarn.common.SelectAvatar: the avatar picker. Choose(boolean camera, String file_name,
// String title, boolean landscape) lets the player take or pick a picture and saves it as
// file_name in the app's writable data folder; the end is the event "Choose Avatar" with "1"
// when a picture was saved, "0" when the player cancelled and "-1" when it could not be saved.
//
// Without a responder the player picks the stand-in's built-in picture (a PNG). A responder
// decides each pick; one that answers nothing leaves the picker open until `Answer`.
// The file name must be a plain name: no folder part, "." or "..", or NUL
// (java.lang.IllegalArgumentException otherwise).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace engine::android {
class JavaRegistry;
}

namespace com::zarn::common {

class SelectAvatar {
 public:
  static constexpr const char* kClassName = "com.zarn.common.SelectAvatar";
  static constexpr const char* kEventName = "Choose Avatar";

  struct Pick {
    bool chosen = false;
    std::vector<uint8_t> picture;  // the file's bytes
    static Pick Picture(std::vector<uint8_t> bytes);
    static Pick Cancel();
  };
  using Responder = std::function<std::optional<Pick>(bool camera, const std::string& title, bool landscape)>;

  // Java: Choose(boolean, String, String, boolean).
  void Choose(bool camera, const std::string& fileName, const std::string& title, bool landscape);

  void SetResponder(Responder responder);
  // Ends the open pick with this answer; false when no pick is open.
  bool Answer(const Pick& pick);

  // The built-in picture: a 64 x 64 PNG.
  static std::vector<uint8_t> DefaultPicture();

  static void Register(engine::android::JavaRegistry& registry, std::shared_ptr<SelectAvatar> self);

 private:
  void Finish(const std::filesystem::path& path, const Pick& pick);

  std::mutex mutex_;
  Responder responder_;
  std::optional<std::filesystem::path> open_;  // the file of the pick waiting for an answer
};

}  // namespace com::zarn::common
