// The security-question panel filled from an answer of 50 offered questions and the account's
// three (the option lists of its three choosers, their selections and the stored answers)
// against three bare drop-downs with a caption, under the same layer, given the same 50 questions
// read from the same record and the same three selections.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_quest_set_panel.h"
#include "bench/ratio_reporter.h"
#include "engine/engine.h"
#include "engine/testing/scratch_test_support.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/text.h"
#include "sdk/core/records.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/zarn_sdk.h"
#include "tools/testing/client_test_support.h"

namespace {

using com::zarn::sdk::QuestionInfo;
using com::zarn::sdk::UIQuestSetPanel;
using com::zarn::sdk::ZarnGUI;
using com::zarn::sdk::ZarnSDK;

const bool kTargets = bench::SetTarget("QuestFill", 1.5);
constexpr int kOffered = 50;

std::shared_ptr<QuestionInfo> Answer() {
  auto info = std::make_shared<QuestionInfo>();
  info->success = true;
  info->error = 200;
  info->data = std::make_shared<QuestionInfo::QuestionRequestData>();
  info->data->security_list = std::make_shared<std::vector<std::string>>();
  for (int i = 0; i < kOffered; ++i) {
    info->data->security_list->push_back("q" + std::to_string(i));
    info->data->security_list->push_back("What was the name of your favourite thing number " + std::to_string(i) + "?");
  }
  info->data->user_security_list = std::make_shared<std::vector<std::string>>(
      std::vector<std::string>{"q7", "", "q23", "", "q41", ""});
  return info;
}

// A fresh engine over the shipped content with translations and an in-game manager. Nothing
// steps a frame, so the panel's own fetch (refused without an inited SDK) never sends it back.
struct Scene {
  engine::test_support::ScratchEngine scratch{"quest-bench"};
  account_service::test_support::ClientRig client;
  engine::Ref<ZarnGUI> gui;

  Scene() {
    client.SetUp({.plugin = false, .service = false});
    auto map = std::make_shared<com::zarn::sdk::StringMap>();
    map->Set("TxQuestTitle", "Question");
    ZarnSDK::Runtime()->set_TranslateInfo(map);
    ZarnSDK::Runtime()->set_HasTranslateInfo(true);
    gui = ZarnGUI::CreateInGame(1000);
    if (gui.alive()) ZarnSDK::UpdateGuiInfo(*gui);
  }
  ~Scene() { client.TearDown(); }
};

void QuestFill_Ours(benchmark::State& state) {
  Scene scene;
  auto panel = scene.gui->ShowPanel("ui_quest_update").As<UIQuestSetPanel>();
  if (!panel.alive()) {
    state.SkipWithError("no question panel");
    return;
  }
  auto info = Answer();
  for (auto _ : state) panel->OnGetQuestionResultHandler(info);
  if (panel->input(2)->dropdown()->value() != 41 || panel->input(0)->dropdown()->options().size() != kOffered)
    state.SkipWithError("the panel was not filled");
}

void QuestFill_Baseline(benchmark::State& state) {
  Scene scene;
  std::vector<engine::Ref<engine::ui::Dropdown>> choosers;
  for (int i = 0; i < 3; ++i) {
    auto obj = engine::SceneObject::Create("Dropdown", true);
    obj->transform()->SetParent(scene.gui->layers()->layer_pop(), false);
    obj->AddComponent<engine::ui::Image>();
    auto caption = engine::SceneObject::Create("Label", true);
    caption->transform()->SetParent(obj->transform(), false);
    auto text = caption->AddComponent<engine::ui::Text>();
    auto dropdown = obj->AddComponent<engine::ui::Dropdown>();
    dropdown->set_captionText(text);
    choosers.push_back(dropdown);
  }
  auto info = Answer();
  for (auto _ : state) {
    auto list = info->GetQuestionList();
    auto answers = info->GetAnswerList();
    std::vector<engine::ui::Dropdown::OptionData> options;
    options.reserve(list->size());
    for (const auto& q : *list) options.push_back({q->value, {}});
    for (size_t a = 0; a < choosers.size(); ++a) {
      int idx = 0;
      for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i]->quest_id == (*answers)[a]->quest_id) {
          idx = static_cast<int>(i);
          break;
        }
      choosers[a]->set_options(options);
      choosers[a]->set_value(idx);
    }
  }
  if (choosers[2]->value() != 41) state.SkipWithError("the drop-downs were not filled");
}

BENCHMARK(QuestFill_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(QuestFill_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
