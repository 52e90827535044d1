#pragma once
// Test and host input over the interface: objects are named by path (a root object's name,
// then `Transform::Find` below it). Clicks go through the raycast like a finger would.
#include <string>
#include <string_view>

#include "engine/scene.h"

namespace engine::ui {

class UiDriver {
 public:
  // The object at the path, or null.
  static Ref<SceneObject> Find(std::string_view path);
  // The centre of the object's rectangle in screen pixels.
  static Vector2 CenterOf(const SceneObject& obj);

  // Presses and releases at the centre of the object's rectangle. Returns the name of the object
  // whose click handler took it, else the name of the object the press hit ("" for none).
  // Throws std::invalid_argument when nothing is at the path.
  static std::string Click(std::string_view path);
  static std::string ClickAt(Vector2 screenPoint);
  // Focuses the input field at the path and types the text, one keystroke per UTF-16 unit.
  static void Type(std::string_view path, std::string_view text);
  // Enter on the focused object.
  static void Submit();
  // Presses at the object's centre, moves by `delta` in `steps` moves and releases.
  static void Drag(std::string_view path, Vector2 delta, int steps = 5);
  // The text shown by the object (an input field's label, a text, or the first text below).
  static std::string TextOf(std::string_view path);

  // One indented line per object: name, active state, screen rectangle, text as shown, sprite,
  // alpha, interactable, toggle state and focus.
  static std::string Dump(const Ref<SceneObject>& root);
  static std::string Dump(std::string_view path);
};

}  // namespace engine::ui
