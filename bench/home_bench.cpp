// The in-game view's avatar: LoadAvatar of a 256 x 256 PNG from the local account service (the
// texture download, its decode, the sprite and the image) against a bare WebRequest::Get of the
// same picture and Texture2D::DecodePng, both waited for frame by frame in the same way: wait
// for the web worker, then run a frame, until the picture is there.
#include <benchmark/benchmark.h>
#include <png.h>

#include <memory>
#include <string>
#include <vector>

#include "account_ui/panels/home_views.h"
#include "bench/ratio_reporter.h"
#include "engine/assets/assets.h"
#include "engine/engine.h"
#include "engine/testing/scratch_test_support.h"
#include "engine/ui/graphic.h"
#include "engine/web/web_request.h"
#include "tools/account_service/account_routes.h"
#include "tools/account_service/account_service.h"

namespace {

using com::zarn::sdk::GameTest;

const bool kTargets = bench::SetTarget("LoadAvatar", 1.2);

// A 256 x 256 RGBA gradient as PNG.
std::string AvatarPng() {
  constexpr int kSide = 256;
  std::vector<uint8_t> rgba(kSide * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      uint8_t* p = &rgba[(y * kSide + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>((x * y) >> 8);
      p[3] = 255;
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kSide;
  image.height = kSide;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// A fresh engine, the service with the picture stored, and a bare in-game view holding the
// avatar box (the view's routine is what is measured; no manager or SDK is needed for it).
struct Scene {
  engine::test_support::ScratchEngine scratch{"home-bench"};
  account_service::AccountService service;
  std::string url;
  engine::Ref<GameTest> view;
  engine::Ref<engine::ui::Image> image;

  Scene() {
    service.Start();
    const std::string png = AvatarPng();
    service.Inspect([&](account_service::ServiceContext& ctx) { ctx.State<account_service::AccountState>().avatars["bench"] = png; });
    url = service.BaseUrl() + "/avatar/bench.png";

    auto root = engine::SceneObject::Create("view_ingame", true);
    root->SetActive(false);
    auto box = engine::SceneObject::Create("Box_avatar", true);
    box->transform()->SetParent(root->transform(), false);
    auto holder = engine::SceneObject::Create("Image_avatar", true);
    holder->transform()->SetParent(box->transform(), false);
    image = holder->AddComponent<engine::ui::Image>();
    view = root->AddComponent<GameTest>();
    root->SetActive(true);
    engine::Engine::Get().Tick(1.0f / 60);
  }
  ~Scene() {
    engine::Engine::Reset();
    service.Stop();
  }
  // Waits for the worker and runs frames until `done` holds; false after 1000 frames.
  static bool Frames(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      engine::WebRequest::WaitForWorker();
      engine::Engine::Get().Tick(1.0f / 60);
    }
    return done();
  }
};

void LoadAvatar_Ours(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    scene.view->StartRoutine(scene.view->LoadAvatar(scene.url));
    if (!Scene::Frames([&] { return scene.image->sprite().alive(); })) {
      state.SkipWithError("the avatar did not load");
      return;
    }
    auto sprite = scene.image->sprite();
    if (sprite->texture()->width() != 256) state.SkipWithError("wrong picture");
    scene.image->set_sprite({});
    auto texture = sprite->texture();
    engine::DestroyImmediate(sprite);
    engine::DestroyImmediate(texture);
  }
}

void LoadAvatar_Baseline(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    auto request = engine::WebRequest::Get(scene.url + "?r=" + std::to_string(GameTest::AvatarNonce(engine::Random::value())));
    request->SendWebRequest();
    if (!Scene::Frames([&] { return request->isDone(); }) || request->result() != engine::WebRequest::Result::Success) {
      state.SkipWithError("the picture did not load");
      return;
    }
    auto bytes = request->data();
    auto texture = engine::Texture2D::DecodePng(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (!texture || texture->width() != 256) state.SkipWithError("wrong picture");
    benchmark::DoNotOptimize(texture);
  }
}

BENCHMARK(LoadAvatar_Ours)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(LoadAvatar_Baseline)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
