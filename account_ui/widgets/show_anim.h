#pragma once
// Panel animations: one-shot entrances that remove themselves and call the panel back, a
// decaying shake, and a spinner of balls. Each runs in its own per-frame step on scaled time
// (the shake may take unscaled time).
#include <functional>
#include <vector>

#include "engine/assets/assets.h"
#include "engine/scene.h"

namespace com::zarn::sdk {

class ShowAnim : public engine::Component {
 public:
  using OnFinishHandler = std::function<void()>;

  void Awake() override;
  void Update() override;
  void SetFinishHandler(OnFinishHandler p_handler) { finish_handler_ = std::move(p_handler); }
  // Ends the animation now: disables it, calls the finish handler once and destroys it.
  void DeleteSelf();
  static float GetEaseValue(float p_pass, float p_total);
  static float GetCircleValue(float p_pass, float p_total);
  const engine::Ref<engine::RectTransform>& _root() const { return root_; }
  bool running() const { return running_; }
  float totalTime() const { return _total_time; }

 protected:
  virtual void OnStartHandler() = 0;
  virtual void OnUpdateHandler(float p_pass_time, float p_total_time) = 0;
  float _total_time = 0.5f;

 private:
  bool running_ = false;
  bool finished_ = false;
  float pass_time_ = 0;
  OnFinishHandler finish_handler_;
  engine::Ref<engine::RectTransform> root_;
};

// Slides the view's anchored y or x from `start` to the end value along an easing.
class AxisAnim : public ShowAnim {
 protected:
  void Move(float p_pass, float p_total, float p_ease);
  bool vertical_ = true;
  engine::Vector2 pos_{0, 0};
  float start_ = 0, offset_ = 0, end_ = 0;
};

class DropAnim : public AxisAnim {
 protected:
  void OnStartHandler() override;
  void OnUpdateHandler(float p_pass, float p_total) override;
};

class FloatAnim : public AxisAnim {
 protected:
  void OnStartHandler() override;
  void OnUpdateHandler(float p_pass, float p_total) override;
};

class LeftAnim : public AxisAnim {
 protected:
  void OnStartHandler() override;
  void OnUpdateHandler(float p_pass, float p_total) override;
};

class RightAnim : public AxisAnim {
 protected:
  void OnStartHandler() override;
  void OnUpdateHandler(float p_pass, float p_total) override;
};

class PopAnim : public ShowAnim {
 protected:
  void OnStartHandler() override;
  void OnUpdateHandler(float p_pass, float p_total) override;

 private:
  engine::Vector3 scale_{1, 1, 1};
};

class ShakeAnim : public engine::Component {
 public:
  float shake_pos = 5;
  float shake_angle = 3;
  float cycle_time = 0.05f;
  int cycle_count = 10;
  bool fix_mode = false;
  bool unscale_time = false;
  bool both_dir = true;
  bool auto_disable = true;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void Restart();

  int currentCycle() const { return cur_cycle_; }
  engine::Vector3 currentShakePos() const { return cur_shake_pos_; }

 private:
  void Reset();
  void RestorePose();
  float current_time_ = 0;
  int cur_cycle_ = 0;
  engine::Vector3 cur_shake_pos_, cur_shake_angle_;
  engine::Vector3 pos_start_, angle_start_;
  engine::Ref<engine::Transform> transform_;
};

class LoadingAnim : public engine::Component {
 public:
  static constexpr float _PI1 = 3.1415927f;
  static constexpr float _PI2 = 6.2831855f;

  engine::Ref<engine::Sprite> _ball_sprite;
  float _around_radius = 80;
  float _around_speed = 0.1f;
  float _ball_radius = 30;
  engine::Vector2 _limit_scale{0.5f, 1};
  engine::Vector2 _center{0, 0};
  int _ball_len = 8;

  void Awake() override;
  void Update() override;
  // The angular distance between a ball's angle and the wave's, in [0, pi].
  static float GetSubtract(float p_ball, float p_current);

  const std::vector<engine::Ref<engine::Transform>>& balls() const { return _ball_list; }
  float currentRadian() const { return _current_radian; }

 private:
  std::vector<engine::Ref<engine::Transform>> _ball_list;
  std::vector<float> _ball_pos;
  float _current_radian = 0;
};

}  // namespace com::zarn::sdk
