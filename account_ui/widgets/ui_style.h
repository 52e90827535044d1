/*
 * Holds the account interface's colours as compile-time constants, plus a numeric selector for
 * part of them. Code that knows its colour names the constant; a component that stores its choice
 * as a ColorType asks GetColor. A new selectable colour therefore needs a constant, an enumerator
 * and a case in GetColor.
 */
#pragma once
// The account interface's palette and its selector.
#include <cstdint>

#include "engine/math.h"

namespace com::zarn::sdk {

// The numbers are written out in blocks, inputs from 100, texts from 200 and images from 300, so
// adding an entry does not shift the others. Some constants have no selector: INPUT_ERROR,
// TEXT_TIPS and IMAGE_TOGGLE_ON, for example, can be reached by name only.
enum class ColorType : int32_t {
  INPUT_COMMON = 100, INPUT_TEXT = 101, INPUT_TITLE = 102, INPUT_PLACE = 103, INPUT_BUTTON = 104,
  TEXT_COMMON = 200, TEXT_BUTTON_SUBMIT = 201, TEXT_BUTTON_CANCEL = 202, TEXT_TITLE_LIT = 203, TEXT_POLICY = 204,
  TEXT_PANEL_TITLE = 205, TEXT_PANEL_CONTENT = 206, TEXT_TOGGLE_LABEL = 207,
  IAMGE_COMMON = 300, IMAGE_BUTTON_SUBMIT = 301, IMAGE_BUTTON_CANCEL = 302, IMAGE_LINE_LIGHT = 303,
  IMAGE_POLICY_BORDER = 304, IMAGE_POLICY_CHECK = 305, IMAGE_PANEL_HEAD = 306, IMAGE_TOGGLE_SELECT = 307, IMAGE_TIPS_BACK = 308,
};

namespace detail {
constexpr engine::Color Rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }
}  // namespace detail

// The constants share their names with the enumerators. They do not clash because ColorType is a
// scoped enum, so inside GetColor a bare INPUT_TEXT is the colour and ColorType::INPUT_TEXT the
// selector.
class UIStyle {
 public:

  static constexpr engine::Color TEXT_COMMON = detail::Rgb(50, 50, 50);
  static constexpr engine::Color TEXT_TOGGLE_ON = detail::Rgb(80, 91, 93);
  static constexpr engine::Color TEXT_TOGGLE_OFF = detail::Rgb(148, 154, 159);
  static constexpr engine::Color TEXT_BUTTON_SUBMIT = detail::Rgb(255, 255, 255);
  static constexpr engine::Color TEXT_BUTTON_CANCEL = detail::Rgb(72, 74, 76);
  static constexpr engine::Color TEXT_TITLE_LIT = detail::Rgb(0, 0, 0);
  static constexpr engine::Color TEXT_POLICY = detail::Rgb(255, 255, 255);
  static constexpr engine::Color TEXT_PANEL_TITLE = detail::Rgb(148, 154, 159);
  static constexpr engine::Color TEXT_PANEL_CONTENT = detail::Rgb(93, 99, 101);
  static constexpr engine::Color TEXT_TOGGLE_LABEL = detail::Rgb(93, 99, 101);
  static constexpr engine::Color TEXT_TIPS = detail::Rgb(32, 44, 56);
  static constexpr engine::Color IAMGE_COMMON = detail::Rgb(255, 255, 255);
  static constexpr engine::Color IMAGE_BUTTON_CANCEL = detail::Rgb(245, 245, 245);
  static constexpr engine::Color IMAGE_BUTTON_SUBMIT = detail::Rgb(70, 85, 100);
  static constexpr engine::Color IMAGE_LINE_LIGHT = detail::Rgb(242, 242, 242);
  static constexpr engine::Color IMAGE_POLICY_BORDER = detail::Rgb(163, 169, 176);
  static constexpr engine::Color IMAGE_POLICY_CHECK = detail::Rgb(0, 0, 0);
  static constexpr engine::Color IMAGE_PANEL_HEAD = detail::Rgb(231, 237, 240);
  static constexpr engine::Color IMAGE_TOGGLE_ON = detail::Rgb(255, 255, 255);
  static constexpr engine::Color IMAGE_TOGGLE_OFF = detail::Rgb(231, 237, 240);
  static constexpr engine::Color IMAGE_TOGGLE_SELECT = detail::Rgb(70, 85, 100);
  static constexpr engine::Color IMAGE_TIPS_BACK = detail::Rgb(231, 237, 240);
  static constexpr engine::Color INPUT_COMMON = detail::Rgb(50, 50, 50);
  static constexpr engine::Color INPUT_TEXT = detail::Rgb(93, 99, 101);
  static constexpr engine::Color INPUT_ERROR = detail::Rgb(255, 105, 105);
  static constexpr engine::Color INPUT_FAIL = detail::Rgb(150, 150, 150);
  static constexpr engine::Color INPUT_PASS = detail::Rgb(0, 150, 0);
  static constexpr engine::Color INPUT_PLACE = detail::Rgb(163, 169, 176);
  // The arguments are on the 0..255 scale, so this is almost black, 1/255 in each channel, and not
  // white.
  static constexpr engine::Color INPUT_TITLE = detail::Rgb(1, 1, 1);
  static constexpr engine::Color INPUT_BUTTON = detail::Rgb(79, 140, 179);
  static constexpr engine::Color INPUT_BACK_NORM = detail::Rgb(255, 255, 255);
  static constexpr engine::Color INPUT_BACK_EDIT = detail::Rgb(70, 85, 100);
  static constexpr engine::Color INPUT_SELECTION = detail::Rgb(79, 140, 179);
  static constexpr engine::Color INPUT_FOCUS_IN = detail::Rgb(255, 255, 255);
  static constexpr engine::Color INPUT_FOCUS_OUT = detail::Rgb(93, 99, 101);
  static constexpr engine::Color SHADOW_TIPS = detail::Rgb(255, 255, 255);

  // The colour of that type; magenta for a value that is no type.
  static engine::Color GetColor(ColorType p_type);
};

}  // namespace com::zarn::sdk
