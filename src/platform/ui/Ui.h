#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/base/Math.h"
#include "platform/scene/Component.h"

// Layout of a widget inside its canvas, in interface units (the canvas is laid out for a
// reference height of 2688). Sits beside the object's Transform: the transform's local
// position is the anchored position.
class RectTransform : public Component {
 public:
  static constexpr float REFERENCE_HEIGHT = 2688.0f;
  Vector2 SizeDelta() const { return sizeDelta_; }
  void SetSizeDelta(const Vector2& s) { sizeDelta_ = s; }
  Vector2 Pivot() const { return pivot_; }
  void SetPivot(const Vector2& p) { pivot_ = p; }
  Vector2 AnchorMin() const { return anchorMin_; }
  Vector2 AnchorMax() const { return anchorMax_; }
  void SetAnchors(const Vector2& mn, const Vector2& mx) {
    anchorMin_ = mn;
    anchorMax_ = mx;
  }
  Vector2 AnchoredPosition() const;
  void SetAnchoredPosition(const Vector2& p);
  float Width() const { return sizeDelta_.x; }
  float Height() const { return sizeDelta_.y; }

 private:
  Vector2 sizeDelta_{100.0f, 100.0f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
};

// Alpha of a widget subtree.
class CanvasGroup : public Component {
 public:
  float Alpha() const { return alpha_; }
  void SetAlpha(float a) { alpha_ = a; }
  bool Interactable() const { return interactable_; }
  void SetInteractable(bool v) { interactable_ = v; }

 private:
  float alpha_ = 1.0f;
  bool interactable_ = true;
};

// A picture with a colour.
class Image : public Component {
 public:
  Color GetColor() const { return color_; }
  void SetColor(const Color& c) { color_ = c; }
  float FillAmount() const { return fill_; }
  void SetFillAmount(float f) { fill_ = f < 0 ? 0 : (f > 1 ? 1 : f); }
  const std::string& Sprite() const { return sprite_; }
  void SetSprite(const std::string& s) { sprite_ = s; }

 private:
  Color color_{1.0f};
  float fill_ = 1.0f;
  std::string sprite_;
};

// A line of text.
class Text : public Component {
 public:
  const std::string& GetText() const { return text_; }
  void SetText(const std::string& t) { text_ = t; }
  Color GetColor() const { return color_; }
  void SetColor(const Color& c) { color_ = c; }
  int FontSize() const { return fontSize_; }
  void SetFontSize(int s) { fontSize_ = s; }

 private:
  std::string text_;
  Color color_{1.0f};
  int fontSize_ = 48;
};

// A clickable widget; listeners run in the order they were added.
class Button : public Component {
 public:
  void AddListener(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }
  void RemoveAllListeners() { listeners_.clear(); }
  int ListenerCount() const { return static_cast<int>(listeners_.size()); }
  void Click();
  bool Interactable() const { return interactable_; }
  void SetInteractable(bool v) { interactable_ = v; }

 private:
  std::vector<std::function<void()>> listeners_;
  bool interactable_ = true;
};
