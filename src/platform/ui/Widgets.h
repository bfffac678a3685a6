#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Math.h"
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

// Something a canvas draws: a colour, and whether it stops presses (blocking panels do; labels
// and decorations over the 3D view let them through to the stick).
class Graphic : public Component {
 public:
  Color GetColor() const { return color_; }
  void SetColor(const Color& c) { color_ = c; }
  bool RaycastTarget() const { return raycastTarget_; }
  void SetRaycastTarget(bool v) { raycastTarget_ = v; }

 private:
  Color color_{1.0f};
  bool raycastTarget_ = false;
};

// A sprite (or a plain rectangle without one) in a colour: stretched, nine-sliced by the
// sprite's border, or filled by an amount horizontally, vertically or radially.
class Image : public Graphic {
 public:
  enum class Type { Simple, Sliced, Filled };
  enum class FillMethod { Horizontal, Vertical, Radial };
  float FillAmount() const { return fill_; }
  void SetFillAmount(float f) { fill_ = math::Clamp01(f); }
  const std::string& Sprite() const { return sprite_; }
  void SetSprite(const std::string& s) { sprite_ = s; }
  Type GetType() const { return type_; }
  void SetType(Type t) { type_ = t; }
  FillMethod GetFillMethod() const { return fillMethod_; }
  void SetFillMethod(FillMethod m) { fillMethod_ = m; }
  // Horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top; radial: 0 bottom, 1 right, 2 top, 3 left.
  int FillOrigin() const { return fillOrigin_; }
  void SetFillOrigin(int o) { fillOrigin_ = o; }
  bool FillClockwise() const { return clockwise_; }
  void SetFillClockwise(bool v) { clockwise_ = v; }

 private:
  float fill_ = 1.0f;
  std::string sprite_;
  Type type_ = Type::Simple;
  FillMethod fillMethod_ = FillMethod::Horizontal;
  int fillOrigin_ = 0;
  bool clockwise_ = true;
};

struct UiTexture;

// A picture made at run time (a playing video), stretched over the widget and tinted by its
// colour; nothing is drawn while it has no pixels.
class RawImage : public Graphic {
 public:
  const std::shared_ptr<UiTexture>& Texture() const { return texture_; }
  void SetTexture(std::shared_ptr<UiTexture> texture) { texture_ = std::move(texture); }

 private:
  std::shared_ptr<UiTexture> texture_;
};

// Text in the game's font, drawn from its signed-distance atlas, with an optional outline.
class Text : public Graphic {
 public:
  enum class HAlign { Left, Center, Right };
  enum class VAlign { Top, Middle, Bottom };
  const std::string& GetText() const { return text_; }
  void SetText(const std::string& t) { text_ = t; }
  int FontSize() const { return fontSize_; }
  void SetFontSize(int s) { fontSize_ = s; }
  HAlign GetHAlign() const { return hAlign_; }
  VAlign GetVAlign() const { return vAlign_; }
  void SetAlignment(HAlign h, VAlign v) {
    hAlign_ = h;
    vAlign_ = v;
  }
  // Long lines break between words to fit the widget's width.
  bool Wrap() const { return wrap_; }
  void SetWrap(bool w) { wrap_ = w; }
  Color OutlineColor() const { return outlineColor_; }
  void SetOutlineColor(const Color& c) { outlineColor_ = c; }
  // In canvas units; zero draws no outline.
  float OutlineWidth() const { return outlineWidth_; }
  void SetOutlineWidth(float w) { outlineWidth_ = w < 0.0f ? 0.0f : w; }
  // Width of the widest line as laid out at the font size, in canvas units.
  float PreferredWidth() const;

 private:
  std::string text_;
  int fontSize_ = 48;
  HAlign hAlign_ = HAlign::Center;
  VAlign vAlign_ = VAlign::Middle;
  bool wrap_ = false;
  Color outlineColor_{0.0f, 0.0f, 0.0f, 1.0f};
  float outlineWidth_ = 0.0f;
};

// A clickable widget; listeners run in the order they were added. It shrinks to 0.95 while
// pressed; a press released outside it is no click.
class Button : public Component {
 public:
  static constexpr float PRESSED_SCALE = 0.95f;
  void AddListener(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }
  void RemoveAllListeners() { listeners_.clear(); }
  int ListenerCount() const { return static_cast<int>(listeners_.size()); }
  void Click();
  bool Interactable() const { return interactable_; }
  void SetInteractable(bool v) { interactable_ = v; }
  bool Pressed() const { return pressed_; }
  // Event system side.
  void SetPressed(bool pressed);
  void OnDisable() override { SetPressed(false); }

 private:
  std::vector<std::function<void()>> listeners_;
  bool interactable_ = true;
  bool pressed_ = false;
  Vector3 releasedScale_{1.0f};
};

// An on/off switch; a click flips it. Its check mark object shows while it is on.
class Toggle : public Component {
 public:
  bool IsOn() const { return on_; }
  // Tells the listeners when the value changes (unless notify is false).
  void SetIsOn(bool on, bool notify = true);
  void AddListener(std::function<void(bool)> fn) { listeners_.push_back(std::move(fn)); }
  void RemoveAllListeners() { listeners_.clear(); }
  bool Interactable() const { return interactable_; }
  void SetInteractable(bool v) { interactable_ = v; }
  Ref<GameObject> checkMark;
  void Click();

 private:
  std::vector<std::function<void(bool)>> listeners_;
  bool on_ = false;
  bool interactable_ = true;
};
