/*
 * Runs the ready-made tweens for transforms, renderers and widgets on real scene objects and reads
 * the objects back to see what was written. The table test builds a fresh Rig per shortcut, starts
 * the tween, lets the fixture's engine run simulated time, and checks the state half way and after
 * the end. Other tests cover which object or component a tween belongs to, null arguments, the
 * dying swing of a punch, and rotations that must equal glm::slerp exactly. The order is set up,
 * start, run frames, then assert, since the values change while the engine steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/EngineFixture.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Tween.h"
#include "platform/ui/Ui.h"

namespace {
// The colour channels all differ, so a tween that mixed up two of them would miss its expected
// value.
const ::Color kBase(0.2f, 0.4f, 0.6f, 1.0f);
const ::Color kGlow(0.0f, 0.0f, 0.0f, 1.0f);

// A small scene: a turned parent with a child that has a renderer, and a widget object.
struct Rig {
  GameObject* parent = nullptr;
  GameObject* child = nullptr;
  MeshRenderer* renderer = nullptr;
  // Held here as well as by the renderer, so a test can compare the shared asset with the material
  // the renderer ends up using.
  MaterialPtr shared;
  GameObject* widget = nullptr;
  RectTransform* rect = nullptr;
  CanvasGroup* group = nullptr;
  Image* image = nullptr;
  Text* text = nullptr;

  // The start values set here are built into the expected half way values of the table below;
  // changing one means working those out again.
  Rig() {
    parent = GameObject::Create("parent");
    parent->GetTransform()->SetPosition(Vector3(10.0f, 0.0f, 0.0f));
    // The turn makes world and local values differ, so a shortcut that confused the two would be
    // caught. The child's offset lies along the turn axis and is not moved by it: its world
    // position starts at (10, 5, 0) while its local one is (0, 5, 0).
    parent->GetTransform()->SetRotation(math::AngleAxis(90.0f, Vector3(0, 1, 0)));
    child = GameObject::Create("child", parent->GetTransform());
    child->GetTransform()->SetLocalPosition(Vector3(0.0f, 5.0f, 0.0f));
    renderer = child->AddComponent<MeshRenderer>();
    shared = std::make_shared<Material>("shared");
    shared->SetColor("_BaseColor", kBase);
    shared->SetColor("_EmissionColor", kGlow);
    renderer->SetSharedMaterial(shared);
    widget = GameObject::Create("widget");
    // A depth that the two-dimensional AnchorMove has to leave alone; its end check looks for this
    // 7 again.
    widget->GetTransform()->SetLocalPosition(Vector3(0.0f, 0.0f, 7.0f));
    rect = widget->AddComponent<RectTransform>();
    group = widget->AddComponent<CanvasGroup>();
    image = widget->AddComponent<Image>();
    image->SetColor(kBase);
    text = widget->AddComponent<Text>();
    text->SetColor(kBase);
  }
  Transform* T() const { return child->GetTransform(); }
};

// A quaternion and its negation are the same rotation, hence the absolute value. The dot product
// is the cosine of half the angle between the two, so 0.99999 lets through a difference of about
// half a degree.
bool SameRotation(const Quaternion& a, const Quaternion& b) { return std::abs(glm::dot(a, b)) > 0.99999f; }
}  // namespace

class TweenShortcut : public EngineTest {};

// Each shortcut, run linearly over one second: its value half way and at the end.
TEST_F(TweenShortcut, EveryShortcutReachesItsEndValue) {
  // The function make starts the tween on a fresh rig, half runs after 0.5 s and end after 1.1 s.
  // They are separate functions because each shortcut is read back through a different getter.
  struct Case {
    const char* name;
    std::function<Tween(Rig&)> make;
    std::function<void(Rig&)> half;
    std::function<void(Rig&)> end;
  };
  const Vector3 p(1.0f, 2.0f, 3.0f);
  // With a linear ease the half way value is the mean of start and end, so it pins down the start
  // too. Size passes (200, 75) on its way to (300, 50), which means it set out from (100, 100);
  // AnchorMove passes (20, -10) on its way to (40, -20), so it set out from zero.
  const std::vector<Case> cases = {
      {"Move", [&](Rig& r) { return Tweens::Move(r.T(), p, 1.0f); },
       [&](Rig& r) {
         const Vector3 w = r.T()->Position();  // straight line in world space from (10, 5, 0)
         EXPECT_NEAR(w.x, 5.5f, 1e-3f);
         EXPECT_NEAR(w.y, 3.5f, 1e-3f);
         EXPECT_NEAR(w.z, 1.5f, 1e-3f);
       },
       [&](Rig& r) { EXPECT_LT(glm::length(r.T()->Position() - p), 1e-4f); }},
      {"LocalMove", [&](Rig& r) { return Tweens::LocalMove(r.T(), p, 1.0f); },
       [&](Rig& r) { EXPECT_LT(glm::length(r.T()->LocalPosition() - Vector3(0.5f, 3.5f, 1.5f)), 1e-3f); },
       [&](Rig& r) { EXPECT_EQ(r.T()->LocalPosition(), p); }},
      {"MoveX", [&](Rig& r) { return Tweens::MoveX(r.T(), 4.0f, 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.T()->Position().x, 7.0f, 1e-3f); },
       [&](Rig& r) {
         // World x runs along the child's local z axis because of the parent's quarter turn. The
         // shortcut therefore has to convert back through the parent, and the two checks below
         // show that y and z did not drift while it did.
         EXPECT_NEAR(r.T()->Position().x, 4.0f, 1e-4f);
         EXPECT_NEAR(r.T()->Position().y, 5.0f, 1e-4f);
         EXPECT_NEAR(r.T()->Position().z, 0.0f, 1e-4f);
       }},
      {"MoveY", [&](Rig& r) { return Tweens::MoveY(r.T(), -1.0f, 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.T()->Position().y, 2.0f, 1e-3f); },
       [&](Rig& r) { EXPECT_LT(glm::length(r.T()->Position() - Vector3(10.0f, -1.0f, 0.0f)), 1e-4f); }},
      {"MoveZ", [&](Rig& r) { return Tweens::MoveZ(r.T(), 6.0f, 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.T()->Position().z, 3.0f, 1e-3f); },
       [&](Rig& r) { EXPECT_LT(glm::length(r.T()->Position() - Vector3(10.0f, 5.0f, 6.0f)), 1e-4f); }},
      {"LocalMoveX", [&](Rig& r) { return Tweens::LocalMoveX(r.T(), 2.0f, 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.T()->LocalPosition().x, 1.0f, 1e-3f); },
       [&](Rig& r) { EXPECT_EQ(r.T()->LocalPosition(), Vector3(2.0f, 5.0f, 0.0f)); }},
      {"LocalMoveY", [&](Rig& r) { return Tweens::LocalMoveY(r.T(), 1.0f, 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.T()->LocalPosition().y, 3.0f, 1e-3f); },
       [&](Rig& r) { EXPECT_EQ(r.T()->LocalPosition(), Vector3(0.0f, 1.0f, 0.0f)); }},
      {"LocalMoveZ", [&](Rig& r) { return Tweens::LocalMoveZ(r.T(), -4.0f, 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.T()->LocalPosition().z, -2.0f, 1e-3f); },
       [&](Rig& r) { EXPECT_EQ(r.T()->LocalPosition(), Vector3(0.0f, 5.0f, -4.0f)); }},
      {"Scale", [&](Rig& r) { return Tweens::Scale(r.T(), Vector3(2.0f, 3.0f, 5.0f), 1.0f); },
       [&](Rig& r) { EXPECT_LT(glm::length(r.T()->LocalScale() - Vector3(1.5f, 2.0f, 3.0f)), 1e-3f); },
       [&](Rig& r) { EXPECT_EQ(r.T()->LocalScale(), Vector3(2.0f, 3.0f, 5.0f)); }},
      {"uniform Scale", [&](Rig& r) { return Tweens::Scale(r.T(), 0.5f, 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.T()->LocalScale().z, 0.75f, 1e-3f); },
       [&](Rig& r) { EXPECT_EQ(r.T()->LocalScale(), Vector3(0.5f)); }},
      {"Rotate", [&](Rig& r) { return Tweens::Rotate(r.T(), math::AngleAxis(30.0f, Vector3(1, 0, 0)), 1.0f); },
       [&](Rig& r) {
         // Half way from a 90 degree yaw to a 30 degree pitch along the shortest arc.
         const Quaternion mid =
             glm::slerp(math::AngleAxis(90.0f, Vector3(0, 1, 0)), math::AngleAxis(30.0f, Vector3(1, 0, 0)), 0.5f);
         // The child has no turn of its own, so its world rotation starts as the parent's 90
         // degree yaw.
         EXPECT_TRUE(SameRotation(r.T()->Rotation(), mid));
       },
       [&](Rig& r) { EXPECT_TRUE(SameRotation(r.T()->Rotation(), math::AngleAxis(30.0f, Vector3(1, 0, 0)))); }},
      {"LocalRotate",
       [&](Rig& r) { return Tweens::LocalRotate(r.T(), math::AngleAxis(-60.0f, Vector3(0, 0, 1)), 1.0f); },
       [&](Rig& r) { EXPECT_TRUE(SameRotation(r.T()->LocalRotation(), math::AngleAxis(-30.0f, Vector3(0, 0, 1)))); },
       [&](Rig& r) { EXPECT_TRUE(SameRotation(r.T()->LocalRotation(), math::AngleAxis(-60.0f, Vector3(0, 0, 1)))); }},
      {"LocalRotate in degrees", [&](Rig& r) { return Tweens::LocalRotate(r.T(), Vector3(0.0f, 90.0f, 0.0f), 1.0f); },
       [&](Rig& r) { EXPECT_TRUE(SameRotation(r.T()->LocalRotation(), math::AngleAxis(45.0f, Vector3(0, 1, 0)))); },
       [&](Rig& r) { EXPECT_TRUE(SameRotation(r.T()->LocalRotation(), math::Euler(0.0f, 90.0f, 0.0f))); }},
      {"renderer Color", [&](Rig& r) { return Tweens::Color(r.renderer, ::Color(1.0f, 0.0f, 0.0f, 0.5f), 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.renderer->GetMaterial()->GetColor("_BaseColor").x, 0.6f, 1e-3f); },
       [&](Rig& r) {
         // The end is compared exactly, alpha included: the last write has to be the end value
         // itself and not a mix that comes close to it.
         EXPECT_EQ(r.renderer->GetMaterial()->GetColor("_BaseColor"), ::Color(1.0f, 0.0f, 0.0f, 0.5f));
         EXPECT_EQ(r.shared->GetColor("_BaseColor"), kBase);  // the asset is left alone
       }},
      {"renderer Color of another property",
       [&](Rig& r) { return Tweens::Color(r.renderer, ::Color(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, "_EmissionColor"); },
       [&](Rig& r) { EXPECT_NEAR(r.renderer->GetMaterial()->GetColor("_EmissionColor").y, 0.5f, 1e-3f); },
       [&](Rig& r) {
         EXPECT_EQ(r.renderer->GetMaterial()->GetColor("_EmissionColor"), ::Color(0.0f, 1.0f, 0.0f, 1.0f));
         // Both properties live in the same material, so naming one must not disturb the other.
         EXPECT_EQ(r.renderer->GetMaterial()->GetColor("_BaseColor"), kBase);
       }},
      {"renderer Fade", [&](Rig& r) { return Tweens::Fade(r.renderer, 0.25f, 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.renderer->GetMaterial()->GetColor("_BaseColor").w, 0.625f, 1e-3f); },
       [&](Rig& r) { EXPECT_EQ(r.renderer->GetMaterial()->GetColor("_BaseColor"), ::Color(0.2f, 0.4f, 0.6f, 0.25f)); }},
      {"CanvasGroup Fade", [&](Rig& r) { return Tweens::Fade(r.group, 0.0f, 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.group->Alpha(), 0.5f, 1e-3f); }, [&](Rig& r) { EXPECT_EQ(r.group->Alpha(), 0.0f); }},
      {"Image Fade", [&](Rig& r) { return Tweens::Fade(r.image, 0.3f, 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.image->GetColor().w, 0.65f, 1e-3f); },
       [&](Rig& r) { EXPECT_EQ(r.image->GetColor(), ::Color(0.2f, 0.4f, 0.6f, 0.3f)); }},
      {"Image Color", [&](Rig& r) { return Tweens::Color(r.image, ::Color(1.0f), 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.image->GetColor().z, 0.8f, 1e-3f); },
       [&](Rig& r) { EXPECT_EQ(r.image->GetColor(), ::Color(1.0f)); }},
      {"Text Fade", [&](Rig& r) { return Tweens::Fade(r.text, 0.0f, 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.text->GetColor().w, 0.5f, 1e-3f); },
       [&](Rig& r) { EXPECT_EQ(r.text->GetColor(), ::Color(0.2f, 0.4f, 0.6f, 0.0f)); }},
      {"Text Color", [&](Rig& r) { return Tweens::Color(r.text, ::Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f); },
       [&](Rig& r) { EXPECT_NEAR(r.text->GetColor().y, 0.2f, 1e-3f); },
       [&](Rig& r) { EXPECT_EQ(r.text->GetColor(), ::Color(0.0f, 0.0f, 0.0f, 1.0f)); }},
      {"Size", [&](Rig& r) { return Tweens::Size(r.rect, Vector2(300.0f, 50.0f), 1.0f); },
       [&](Rig& r) { EXPECT_LT(glm::length(r.rect->SizeDelta() - Vector2(200.0f, 75.0f)), 1e-2f); },
       [&](Rig& r) { EXPECT_EQ(r.rect->SizeDelta(), Vector2(300.0f, 50.0f)); }},
      {"AnchorMove", [&](Rig& r) { return Tweens::AnchorMove(r.rect, Vector2(40.0f, -20.0f), 1.0f); },
       [&](Rig& r) { EXPECT_LT(glm::length(r.rect->AnchoredPosition() - Vector2(20.0f, -10.0f)), 1e-3f); },
       [&](Rig& r) {
         EXPECT_EQ(r.rect->AnchoredPosition(), Vector2(40.0f, -20.0f));
         // The anchored position has two components, and writing it must keep the depth given in
         // Rig.
         EXPECT_EQ(r.widget->GetTransform()->LocalPosition().z, 7.0f);
       }},
  };
  // Each case gets its own Rig, because the expected values count from the untouched start. A Rig
  // destroys nothing when it goes out of scope, so the checks work through the pointers of the
  // current rig and never look objects up by name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // The ease has to be set before the first frame runs. With the default OutQuad the tween would
    // be at 0.75 of the way after half a second, and the half way checks would fail.
    Tween t = c.make(rig).SetEase(Ease::Linear);
    ASSERT_TRUE(t.IsActive());
    Seconds(0.5);
    c.half(rig);
    // Together with the first half second this makes 1.1 s, a little past the end, so that
    // rounding in the summed frame times cannot leave the tween one frame short.
    Seconds(0.6);
    EXPECT_FALSE(t.IsActive());
    c.end(rig);
  }
}

// Four tweens on one rig show what a tween is tied to. Move is given a transform but answers to
// its GameObject, while the colour tween answers to the renderer component.
TEST_F(TweenShortcut, ShortcutsTargetTheirObjectOrComponent) {
  Rig rig;
  Tween move = Tweens::Move(rig.T(), Vector3(1.0f), 1.0f);
  Tween color = Tweens::Color(rig.renderer, ::Color(0.0f), 1.0f);
  Tween fade = Tweens::Fade(rig.image, 0.0f, 1.0f);
  Tween size = Tweens::Size(rig.rect, Vector2(1.0f), 1.0f);
  Seconds(0.2);
  // The renderer goes first, so that the count of 1 for the child below can stand for the move
  // alone.
  EXPECT_EQ(Tweens::Kill(rig.renderer), 1);
  EXPECT_FALSE(color.IsActive());
  EXPECT_TRUE(move.IsActive());
  EXPECT_EQ(Tweens::Kill(rig.child), 1);
  EXPECT_FALSE(move.IsActive());
  // Removing only the image stops its fade; the widget's other tweens go on.
  Destroy(rig.image);
  Seconds(0.2);
  // Only 0.4 s of its 1 s have passed, so the fade was stopped by the loss of its image and did
  // not run out.
  EXPECT_FALSE(fade.IsActive());
  EXPECT_TRUE(size.IsActive());
  Seconds(1.0);
  EXPECT_EQ(rig.rect->SizeDelta(), Vector2(1.0f));
}

// A null object is reported as an error, one per call, and yields a handle that is not active, so
// callers can go on chaining without a check.
TEST_F(TweenShortcut, MissingObjectGivesAnEmptyHandle) {
  LogCapture log;
  EXPECT_FALSE(Tweens::Move(nullptr, Vector3(1.0f), 1.0f).IsActive());
  // The cast picks the Image overload; a bare nullptr would fit several versions of Fade.
  EXPECT_FALSE(Tweens::Fade(static_cast<Image*>(nullptr), 0.0f, 1.0f).IsActive());
  EXPECT_EQ(Tweens::ActiveCount(), 0);
  EXPECT_EQ(log.Count(Log::Level::Error), 2);
}

// The start values are uneven numbers on purpose and the final comparisons are exact. A punch that
// added and subtracted offsets from the current value would be left with rounding errors here.
TEST_F(TweenShortcut, PunchEndsExactlyWhereItStarted) {
  Rig rig;
  const Vector3 scale(1.0f, 2.0f, 3.0f);
  const Vector3 local(3.0f, -1.0f, 2.0f);
  rig.T()->SetLocalScale(scale);
  rig.T()->SetLocalPosition(local);
  Tween ps = Tweens::PunchScale(rig.T(), Vector3(0.5f), 1.0f);
  // Arguments after the punch are duration, vibrato and elasticity. It runs beside the scale punch
  // on the same transform, and neither may disturb the other.
  Tween pp = Tweens::PunchPosition(rig.T(), Vector3(0.0f, 1.0f, 0.0f), 0.7f, 4, 0.3f);
  float widest = 0.0f;
  // Frames are 1/60 s, so 70 of them last about 1.17 s and outlast both punches.
  for (int i = 0; i < 70; ++i) {
    Frames(1);
    // Dividing by the length of the punch gives the distance as a share of it, so 1 means the full
    // punch.
    widest = std::max(widest, glm::length(rig.T()->LocalScale() - scale) / glm::length(Vector3(0.5f)));
  }
  EXPECT_GT(widest, 0.8f);  // it does move away by about the punch
  EXPECT_LE(widest, 1.0f);
  EXPECT_FALSE(ps.IsActive());
  EXPECT_FALSE(pp.IsActive());
  EXPECT_EQ(rig.T()->LocalScale(), scale);
  EXPECT_EQ(rig.T()->LocalPosition(), local);

  // Cut short with completion it lands on the start too.
  Tween again = Tweens::PunchScale(rig.T(), Vector3(1.0f), 1.0f);
  Seconds(0.33);
  EXPECT_NE(rig.T()->LocalScale(), scale);
  // No frame runs between this call and the check: completing writes the final value at once.
  again.Complete();
  EXPECT_EQ(rig.T()->LocalScale(), scale);
}

TEST_F(TweenShortcut, PunchVibratoCountsSwingsAndElasticityScalesTheSwingBack) {
  // What one run of a punch along x looked like, sampled once per frame.
  struct Trace {
    int crossings = 0;
    float deepest = 0.0f;      // furthest past the start, against the punch
    std::vector<float> peaks;  // highest point of each swing out along the punch
    float last = 0.0f;         // one frame before the end
  };
  // Punches a new object at the origin for one second and boils its x position down to a Trace.
  // With the start at zero and a punch of length 1, the sign of x tells the side and its size the
  // share of the punch.
  auto run = [&](int vibrato, float elasticity) {
    GameObject* o = GameObject::Create("puncher");
    Tweens::PunchPosition(o->GetTransform(), Vector3(1.0f, 0.0f, 0.0f), 1.0f, vibrato, elasticity);
    Trace tr;
    int lastSign = 0;
    for (int i = 0; i < 62; ++i) {
      Frames(1);
      const float x = o->GetTransform()->LocalPosition().x;
      tr.deepest = std::min(tr.deepest, x);
      // The small dead band counts as neither side, so rounding around zero is not taken for a
      // swing.
      const int sign = x > 1e-4f ? 1 : (x < -1e-4f ? -1 : 0);
      // The last side is remembered across samples that fall in the dead band, so a swing that
      // passes slowly through zero is counted once.
      if (sign != 0 && lastSign != 0 && sign != lastSign) ++tr.crossings;
      // Coming over from the other side, or from the rest at the beginning, opens a new peak; the
      // next line then raises it while x stays positive. With no swing back the side never
      // changes, and the whole run has a single peak.
      if (sign == 1 && lastSign != 1) tr.peaks.push_back(x);
      if (sign == 1) tr.peaks.back() = std::max(tr.peaks.back(), x);
      if (sign != 0) lastSign = sign;
      // Index 58 is the 59th frame, at 59/60 s.
      if (i == 58) tr.last = x;
    }
    EXPECT_EQ(o->GetTransform()->LocalPosition().x, 0.0f);
    Destroy(o);
    return tr;
  };
  for (int vibrato : {1, 3, 10}) {
    SCOPED_TRACE(vibrato);
    const Trace full = run(vibrato, 1.0f);
    const Trace half = run(vibrato, 0.5f);
    const Trace none = run(vibrato, 0.0f);
    // Each oscillation goes out and back past the start; the last one ends on it.
    EXPECT_EQ(full.crossings, 2 * vibrato - 1);
    // A lower elasticity changes the depth of the swing back but not the rhythm. For a vibrato of
    // 3 there are three swings out and three back, six in a row, with five changes of side between
    // them.
    EXPECT_EQ(half.crossings, 2 * vibrato - 1);
    EXPECT_LT(full.deepest, -0.1f);
    // The swing back scales in proportion: at elasticity 0.5 the lowest point is half as deep as
    // at 1.
    EXPECT_NEAR(half.deepest, full.deepest * 0.5f, 1e-4f);
    // At elasticity 0 the object returns to the start but does not go past it.
    EXPECT_EQ(none.crossings, 0);
    EXPECT_GE(none.deepest, -1e-6f);
    // The swings die down towards the end instead of stopping dead.
    ASSERT_EQ(full.peaks.size(), static_cast<size_t>(vibrato));
    // Each peak has to be lower than the one before, which shows that the swing is damped.
    for (size_t i = 1; i < full.peaks.size(); ++i) EXPECT_LT(full.peaks[i], full.peaks[i - 1]);
    EXPECT_LT(std::abs(full.last), 0.05f);
  }
}

// A rotation tween writes exactly what glm::slerp gives for its ends at each frame's playhead,
// the short way round, also for ends nearly equal (a straight mix) and on opposite hemispheres.
TEST_F(TweenShortcut, RotationWritesTheSlerpOfItsEndsEveryFrame) {
  // The end may be given with its sign flipped, which is the same rotation but lies on the far
  // side for a plain mix.
  struct Case {
    const char* name;
    Quaternion start, end;
    Ease ease;
  };
  // A tilted axis gives four non-zero components, so an error in any of them shows.
  const Quaternion a = math::AngleAxis(20.0f, glm::normalize(Vector3(1, 2, 3)));
  const Case cases[] = {
      {"quarter turn", Quaternion(1, 0, 0, 0), math::AngleAxis(90.0f, Vector3(0, 1, 0)), Ease::Linear},
      {"long way given", a, -(math::AngleAxis(150.0f, Vector3(0, 0, 1)) * a), Ease::OutQuad},
      {"nearly equal ends", a, math::AngleAxis(0.01f, Vector3(1, 0, 0)) * a, Ease::InOutSine},
      {"overshooting ease", a, math::AngleAxis(120.0f, Vector3(0, 1, 0)), Ease::OutBack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* turned = GameObject::Create("turned");
    // The probe receives the expected rotation through the same setter and getter as the tweened
    // object. Whatever a transform does to a rotation on the way then happens to both, and the
    // exact comparison is fair.
    GameObject* probe = GameObject::Create("probe");
    turned->GetTransform()->SetLocalRotation(c.start);
    const Quaternion start = turned->GetTransform()->LocalRotation();  // as the tween reads it
    // One second long, so that the playhead is the elapsed time.
    Tween tw = Tweens::LocalRotate(turned->GetTransform(), c.end, 1.0f).SetEase(c.ease);
    int checked = 0;
    for (int f = 0; f < 80 && tw.IsActive(); ++f) {
      Frames(1);
      // The frame that ends the tween is left out, because the handle of a finished tween reports
      // an elapsed time of 0.
      if (!tw.IsActive()) break;
      const float e = EvaluateEase(c.ease, tw.Elapsed());
      probe->GetTransform()->SetLocalRotation(glm::slerp(start, c.end, e));
      const Quaternion got = turned->GetTransform()->LocalRotation();
      const Quaternion want = probe->GetTransform()->LocalRotation();
      ASSERT_TRUE(got == want) << "frame " << f << ": " << got.w << " " << got.x << " " << got.y << " " << got.z
                               << " vs " << want.w << " " << want.x << " " << want.y << " " << want.z;
      ++checked;
    }
    // Guards against a tween that ends at once, which would let the loop pass without comparing
    // anything.
    EXPECT_GT(checked, 10);
    // Here the sign is ignored: the case with the flipped end may finish on the negated
    // quaternion.
    EXPECT_TRUE(SameRotation(turned->GetTransform()->LocalRotation(), c.end));
  }
}
