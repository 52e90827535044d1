/*
 * Runs an avatar pick from the Java call to the saved file and the closing event. Choose checks
 * the name, records the target path as the open pick and asks the responder, or uses a generated
 * picture if there is none. Answer closes the open pick and Finish writes the file and sends the
 * outcome. The mutex guards the open path and the responder, and is not held during the responder
 * call, file work or sending.
 */
#include "platform/plugin/select_avatar.h"

#include <png.h>

#include <fstream>
#include <system_error>

#include "engine/engine.h"
#include "platform/android/java_registry.h"
#include "platform/plugin/zarn_event.h"

namespace com::zarn::common {

using engine::android::AndroidJavaException;
using engine::android::JavaArgs;
using engine::android::JavaClassStub;
using engine::android::JavaValue;

namespace {

bool IsPlainFileName(const std::string& name) {
  // The explicit length 3 makes the NUL part of the set; without it the string would end at the
  // NUL and only the two slashes would be searched for.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Writes the file in one step (a reader never sees half a picture); false on any failure.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  // An error here is not checked on its own, because opening the file below then fails.
  std::filesystem::create_directories(path.parent_path(), ec);
  // The temporary file lies in the target's own folder, so the rename stays within one file system
  // and can replace the old picture in one step.
  auto tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out write errors that buffering would hide until after the check.
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace

SelectAvatar::Pick SelectAvatar::Pick::Picture(std::vector<uint8_t> bytes) { return Pick{true, std::move(bytes)}; }

SelectAvatar::Pick SelectAvatar::Pick::Cancel() { return Pick{}; }

std::vector<uint8_t> SelectAvatar::DefaultPicture() {
  constexpr uint32_t kSize = 64;
  std::vector<uint8_t> rgba(kSize * kSize * 4);
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      uint8_t* p = &rgba[(y * kSize + x) * 4];
      int dx = static_cast<int>(x) - 32, dy = static_cast<int>(y) - 32;
      // The squared distance must be below 900, so inside the disc x and y run from 3 to 61. The
      // red value then stays within 70 to 186 and the green within 102 to 218, which fits a byte.
      bool inside = dx * dx + dy * dy < 30 * 30;
      p[0] = inside ? static_cast<uint8_t>(64 + x * 2) : 230;
      p[1] = inside ? static_cast<uint8_t>(96 + y * 2) : 230;
      p[2] = inside ? 200 : 230;
      p[3] = 255;
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kSize;
  image.height = kSize;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call has no buffer and only finds the size needed; the second one writes. On failure
  // the result is empty, which Finish reports as "-1".
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

void SelectAvatar::Choose(bool camera, const std::string& fileName, const std::string& title, bool landscape) {
  // Checked before any state changes, so a refused name leaves an already open pick as it was.
  if (!IsPlainFileName(fileName)) throw AndroidJavaException("java.lang.IllegalArgumentException", "not a plain file name: " + fileName);
  auto path = engine::Engine::Get().settings().persistentDataPath / fileName;
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    // Set before the responder runs, because Answer refuses when nothing is open. A responder may
    // therefore call Answer itself.
    open_ = path;
    responder = responder_;
  }
  std::optional<Pick> pick = responder ? responder(camera, title, landscape) : std::optional<Pick>(Pick::Picture(DefaultPicture()));
  if (pick) Answer(*pick);
}

void SelectAvatar::SetResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

bool SelectAvatar::Answer(const Pick& pick) {
  std::filesystem::path path;
  {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    path = std::move(*open_);
    // Moving the path out leaves the optional engaged, so the reset is what makes a second Answer
    // return false.
    open_.reset();
  }
  Finish(path, pick);
  return true;
}

void SelectAvatar::Finish(const std::filesystem::path& path, const Pick& pick) {
  const char* outcome = "0";
  // An empty picture gives "-1" without touching the disk.
  if (pick.chosen) outcome = !pick.picture.empty() && WriteFile(path, pick.picture) ? "1" : "-1";
  SendEvent({kEventName, outcome});
}

void SelectAvatar::Register(engine::android::JavaRegistry& registry, std::shared_ptr<SelectAvatar> self) {
  registry.Register(JavaClassStub(kClassName).Static("Choose", "(ZLjava/lang/String;Ljava/lang/String;Z)V", [self](const JavaArgs& a) {
    self->Choose(a.Bool(0), a.String(1), a.String(2), a.Bool(3));
    return JavaValue();
  }));
}

}  // namespace com::zarn::common
