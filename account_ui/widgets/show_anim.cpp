/*
 * Runs panel entrances, a shake and a loading spinner, each advanced by its own Update. An
 * entrance fetches the panel's root on waking, lets the subclass set its start pose and duration,
 * then passes elapsed time to the subclass each frame until it ends through DeleteSelf. The axis
 * entrances share Move and differ in their start, end and easing. The shake offsets its object
 * around a pose captured when it is enabled, and the spinner sizes a ring of balls by their
 * distance from a moving angle.
 */
#include "account_ui/widgets/show_anim.h"

#include <cmath>

#include "account_ui/panels/ui_panel.h"
#include "engine/engine.h"
#include "engine/ui/graphic.h"

namespace com::zarn::sdk {

// ---- ShowAnim ----

float ShowAnim::GetEaseValue(float p_pass, float p_total) {
  // Here u runs from -1 to 0, so the result goes from 0 to 1 but passes 1 on the way. At half time
  // u is -0.5, giving 0.25 * 0.35079 + 1 = 1.0877; the peak is about 1.1. p_total must not be
  // zero.
  float u = p_pass / p_total - 1.0f;
  return u * u * (2.70158f * u + 1.70158f) + 1.0f;
}

float ShowAnim::GetCircleValue(float p_pass, float p_total) {
  // A quarter circle that rises quickly and settles without overshoot: at 0.1 of 0.5, u is -0.8
  // and the result is 0.6. Once p_pass exceeds twice p_total the root is of a negative number and
  // gives NaN, so callers must not use the value past the end.
  float u = p_pass / p_total - 1.0f;
  return std::sqrt(1.0f - u * u);
}

void ShowAnim::Awake() {
  pass_time_ = 0;
  _total_time = 0.5f;
  auto panel = GetComponent<UIPanel>();
  if (auto p = panel.Get(); p && p->Root().alive()) {
    // The root has to be stored before OnStartHandler, because the subclasses dereference it there
    // without a check.
    root_ = p->Root();
    running_ = true;
    OnStartHandler();
  } else {
    // Without a root there is nothing to move, but the finish handler must still run. The short
    // delay lets the caller set it after adding the component, and the weak pointer keeps the
    // pending call from holding the component alive.
    std::weak_ptr<ShowAnim> self = std::static_pointer_cast<ShowAnim>(shared_from_this());
    Invoke(
        [self] {
          if (auto s = self.lock(); s && !s->IsDestroyed()) s->DeleteSelf();
        },
        0.01f);
  }
}

void ShowAnim::Update() {
  if (!running_) return;
  pass_time_ += engine::Time::deltaTime();
  // The handler runs before the end check, so the last frame still delivers a time at or past the
  // total and the subclass can set its exact final pose.
  OnUpdateHandler(pass_time_, _total_time);
  if (pass_time_ >= _total_time) {
    running_ = false;
    DeleteSelf();
  }
}

void ShowAnim::DeleteSelf() {
  // The flag is set before the handler is called, so a handler that calls DeleteSelf again returns
  // here and is not run twice.
  if (finished_) return;
  finished_ = true;
  running_ = false;
  set_enabled(false);
  // The handler is moved to a local, and the reference to this object is taken before the call, so
  // no member is touched once the handler has run.
  auto handler = std::move(finish_handler_);
  finish_handler_ = nullptr;
  engine::Ref<ShowAnim> self = engine::RefTo(this);
  if (handler) handler();
  engine::Destroy(self);
}

// ---- entrances along an axis ----

void AxisAnim::Move(float p_pass, float p_total, float p_ease) {
  auto r = _root().Get();
  if (!r) return;
  // At or past the end the eased value is ignored and the exact end is used. This removes rounding
  // error and also discards a NaN from GetCircleValue after a very long frame.
  float v = p_pass >= p_total ? end_ : start_ + p_ease * offset_;
  if (vertical_) pos_.y = v;
  else pos_.x = v;
  // Both coordinates are written, so the other axis is held at the value read at the start.
  r->SetAnchoredPosition(pos_);
}

void DropAnim::OnStartHandler() {
  _total_time = 0.5f;
  auto r = _root().Get();
  pos_ = r->anchoredPosition();
  vertical_ = true;
  end_ = pos_.y;
  // Half the screen plus half the view puts it just above the top edge: 1920 / 2 + 1000 / 2 =
  // 1460. With a resting y of 180 the offset is -1280, and the easing dips to about 52 before
  // settling.
  start_ = static_cast<float>(engine::Screen::height()) / 2 + r->rect().height / 2;
  offset_ = end_ - start_;
  pos_.y = start_;
  r->SetAnchoredPosition(pos_);
}

void DropAnim::OnUpdateHandler(float p_pass, float p_total) { Move(p_pass, p_total, GetEaseValue(p_pass, p_total)); }

void FloatAnim::OnStartHandler() {
  _total_time = 0.3f;
  auto r = _root().Get();
  pos_ = r->anchoredPosition();
  vertical_ = true;
  // The end is y = 0, not the y the view had before, so a view resting at 50 with height 600 moves
  // from -600 to 0.
  end_ = 0;
  start_ = -r->rect().height;
  offset_ = end_ - start_;
  pos_.y = start_;
  r->SetAnchoredPosition(pos_);
}

void FloatAnim::OnUpdateHandler(float p_pass, float p_total) { Move(p_pass, p_total, GetCircleValue(p_pass, p_total)); }

void LeftAnim::OnStartHandler() {
  _total_time = 0.5f;
  auto r = _root().Get();
  pos_ = r->anchoredPosition();
  vertical_ = false;
  end_ = pos_.x;
  // For a 1080 wide screen and an 800 wide view this is -540 - 400 = -940, just beyond the left
  // edge.
  start_ = -static_cast<float>(engine::Screen::width()) / 2 - r->rect().width / 2;
  offset_ = end_ - start_;
  pos_.x = start_;
  r->SetAnchoredPosition(pos_);
}

void LeftAnim::OnUpdateHandler(float p_pass, float p_total) { Move(p_pass, p_total, GetEaseValue(p_pass, p_total)); }

void RightAnim::OnStartHandler() {
  _total_time = 0.5f;
  auto r = _root().Get();
  pos_ = r->anchoredPosition();
  vertical_ = false;
  end_ = pos_.x;
  start_ = static_cast<float>(engine::Screen::width()) / 2 + r->rect().width / 2;
  offset_ = end_ - start_;
  pos_.x = start_;
  r->SetAnchoredPosition(pos_);
}

void RightAnim::OnUpdateHandler(float p_pass, float p_total) { Move(p_pass, p_total, GetEaseValue(p_pass, p_total)); }

void PopAnim::OnStartHandler() {
  _total_time = 0.25f;
  scale_ = {0.5f, 0.5f, 1};
  _root()->SetLocalScale(scale_);
}

void PopAnim::OnUpdateHandler(float p_pass, float p_total) {
  // Scale runs from 0.5 to 1 and briefly reaches about 1.05, half of the easing's overshoot.
  float v = p_pass >= p_total ? 1.0f : 0.5f + 0.5f * GetEaseValue(p_pass, p_total);
  scale_ = {v, v, 1};
  if (auto r = _root().Get()) r->SetLocalScale(scale_);
}

// ---- ShakeAnim ----

void ShakeAnim::Awake() { transform_ = transform(); }

void ShakeAnim::Reset() {
  current_time_ = 0;
  cur_cycle_ = 0;
  // The z amplitude is zero, so the position shakes in the plane while the angle shakes on all
  // three axes.
  cur_shake_pos_ = {shake_pos, shake_pos, 0};
  cur_shake_angle_ = {shake_angle, shake_angle, shake_angle};
}

void ShakeAnim::RestorePose() {
  auto t = transform_.Get();
  if (!t) return;
  t->SetLocalPosition(pos_start_);
  t->SetLocalEulerAngles(angle_start_);
}

void ShakeAnim::OnEnable() {
  Reset();
  if (auto t = transform_.Get()) {
    // The pose must be captured before Restart, which writes it back. Moves made by other code
    // during the shake are overwritten from this pose.
    pos_start_ = t->localPosition();
    angle_start_ = t->localEulerAngles();
  }
  Restart();
}

void ShakeAnim::OnDisable() { RestorePose(); }

void ShakeAnim::Restart() {
  // Enabling leads to OnEnable, which captures a fresh pose and calls Restart again; an already
  // enabled shake keeps its earlier pose.
  if (!enabled()) {
    set_enabled(true);
    return;
  }
  Reset();
  RestorePose();
}

void ShakeAnim::Update() {
  if (cur_cycle_ >= cycle_count) return;
  auto t = transform_.Get();
  if (!t) return;
  current_time_ += unscale_time ? engine::Time::unscaledDeltaTime() : engine::Time::deltaTime();
  bool done = cycle_time <= 0;  // a zero cycle would never advance
  // A long frame may cross several cycles, and the remainder carries over: 0.12 s with a 0.05 s
  // cycle advances two cycles and leaves 0.02 s.
  while (!done && current_time_ >= cycle_time) {
    current_time_ -= cycle_time;
    ++cur_cycle_;
    if (cur_cycle_ >= cycle_count) {
      done = true;
      break;
    }
    if (!fix_mode) {
      // The amplitude falls linearly per cycle: with 4 cycles and a shake of 5, the second cycle
      // uses 5 * 3 / 4 = 3.75.
      float f = static_cast<float>(cycle_count - cur_cycle_) / static_cast<float>(cycle_count);
      if (shake_pos != 0) cur_shake_pos_ = {shake_pos * f, shake_pos * f, 0};
      if (shake_angle != 0) cur_shake_angle_ = {shake_angle * f, shake_angle * f, shake_angle * f};
    }
  }
  if (done) {
    // Needed for a cycle time of zero, where the count has not advanced; Update then returns early
    // if the component stays enabled.
    cur_cycle_ = cycle_count;
    RestorePose();
    if (auto_disable) set_enabled(false);
    return;
  }
  // A full sine swings to both sides of the pose in each cycle, a half sine to one side only.
  const float k = both_dir ? 6.2831855f : 3.1415927f;
  float s = std::sin(current_time_ * k / cycle_time);
  if (shake_pos != 0)
    t->SetLocalPosition({pos_start_.x + cur_shake_pos_.x * s, pos_start_.y + cur_shake_pos_.y * s, pos_start_.z});
  if (shake_angle != 0)
    t->SetLocalEulerAngles({angle_start_.x + cur_shake_angle_.x * s, angle_start_.y + cur_shake_angle_.y * s,
                            angle_start_.z + cur_shake_angle_.z * s});
}

// ---- LoadingAnim ----

void LoadingAnim::Awake() {
  if (_ball_len < 2) _ball_len = 2;
  if (_ball_len > 20) _ball_len = 20;
  _ball_list.clear();
  _ball_pos.clear();
  for (int i = 0; i < _ball_len; ++i) {
    auto ball = engine::SceneObject::Create("ball-" + std::to_string(i), true);
    auto img = ball->AddComponent<engine::ui::Image>();
    img->set_sprite(_ball_sprite);
    img->SetNativeSize();
    ball->transform()->SetParent(transform(), false);
    // Replaces the native size set above; _ball_radius is used as the full width and height.
    if (auto rt = ball->transform().As<engine::RectTransform>(); rt.alive()) rt->SetSizeDelta({_ball_radius, _ball_radius});
    float angle = _PI2 * static_cast<float>(i) / static_cast<float>(_ball_len);
    // Sine for x and cosine for y start the ring at the top and run clockwise: ball 2 of 8 has
    // angle pi / 2 and sits at the right.
    ball->transform()->SetLocalPosition({std::sin(angle) * _around_radius + _center.x, std::cos(angle) * _around_radius + _center.y, 0});
    _ball_list.push_back(ball->transform());
    _ball_pos.push_back(angle);
  }
}

float LoadingAnim::GetSubtract(float p_ball, float p_current) {
  if (p_ball < 0) p_ball += _PI2;
  float r = std::fmod(p_ball - p_current, _PI2);
  // Takes the shorter way round: 6.0 against 0.25 differs by 5.75, which becomes -0.533 and is
  // returned as 0.533.
  if (r > _PI1) r -= _PI2;
  else if (r < -_PI1) r += _PI2;
  return std::fabs(r);
}

void LoadingAnim::Update() {
  _current_radian = std::fmod(_current_radian + _around_speed * engine::Time::deltaTime(), _PI2);
  for (size_t i = 0; i < _ball_list.size(); ++i) {
    auto b = _ball_list[i].Get();
    // Destroyed balls are skipped, not removed, so that indexes keep matching _ball_pos.
    if (!b || b->IsDestroyed()) continue;
    float d = GetSubtract(_ball_pos[i], _current_radian);
    // Balls near the wave are smallest. With limits 0.5 and 1, any distance up to 0.5 gives scale
    // 0.5, and the opposite ball at distance pi gives about 0.92.
    float scale = _limit_scale.x + _limit_scale.y * (std::max(d, _limit_scale.x) - _limit_scale.x) / _PI2;
    b->SetLocalScale({scale, scale, 1});
  }
}

}  // namespace com::zarn::sdk
