/*
 * Checks that a smash and a delivery each raise a coloured, signed count on the match screen, and
 * that this text rises, shrinks and returns to its pool after about a second. Each table row names
 * a pool key, the look to expect and a function that sets up cubes and positions. The test starts
 * a match, runs that function, lets the engine find the contact, then follows the one text object
 * from its first visible frame to its return.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "arena/TeamPlate.h"
#include "common/MatchFixture.h"
#include "core/ObjectPool.h"
#include "core/Util.h"
#include "platform/ui/Ui.h"

namespace {
using match_test::MatchTest;

// The floating texts of the match screen, from a real smash and a real delivery.
class FloatingTextTest : public MatchTest {
 protected:
  // The shown floating text from `key`'s pool under the dynamic canvas, if any.
  GameObject* Shown(const std::string& key) const {
    GameObject* dynamic = Canvas()->dynamicCanvas.Get();
    if (!dynamic) return nullptr;
    // A text belongs to a pool when its object name begins with the key, so a suffix after the key
    // does no harm. The first visible match is returned.
    for (auto& child : dynamic->GetTransform()->ChildObjects())
      if (!child->IsDestroyed() && child->ActiveInHierarchy() && child->Name().rfind(key, 0) == 0) return child.get();
    return nullptr;
  }
  // Taking cubes off the back of the list keeps one cube from being handed to two jellies. It
  // stops early when the list runs out.
  void Carry(JellyUnit* jelly, std::vector<GameCube*>& loose, int count) {
    for (int i = 0; i < count && !loose.empty(); ++i) {
      jelly->AddCube(loose.back());
      loose.pop_back();
    }
  }
};

TEST_F(FloatingTextTest, ASmashAndADeliveryFloatTheirCountUpAndShrinkBackIntoThePool) {
  struct Case {
    const char* key;
    char sign;
    const char* color;
    const char* text;  // nullptr: any count
    // Sets the event going; the jellies carry what it needs.
    std::function<void(std::vector<GameCube*>&)> cause;
  };
  const Case cases[] = {
      {GameCanvas::KNOCKBACK_TEXT_KEY, '-', "#FF4040", "-2",
       [this](std::vector<GameCube*>& loose) {
         // The player smashes a smaller red jelly, which loses half of its 4 cubes.
         Carry(Player(), loose, 40);
         for (AIUnit* u : Units())
           if (u->GetTeamType() == TeamType::RED) {
             Carry(u, loose, 4);
             u->GetTransform()->SetPosition(Player()->GetTransform()->Position() + Vector3(1.0f, 0.0f, 0.0f));
             break;
           }
       }},
      {GameCanvas::CONTRIBUTION_TEXT_KEY, '+', "#FFFFFF", nullptr,
       [this](std::vector<GameCube*>& loose) {
         Carry(Player(), loose, 6);
         Player()->GetTransform()->SetPosition(Stage()->GetBluePlate()->GetTransform()->Position() * Vector3(1, 0, 1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    save->SetTutorial(true);
    StartScene();
    ASSERT_TRUE(RunUntilState(GameState::GAME, 5.0));
    std::vector<GameCube*> loose = Loose();
    ASSERT_GE(loose.size(), 50u);
    c.cause(loose);
    GameObject* text = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (text = Shown(c.key)) != nullptr; }, 3.0));
    const double shownAt = Time::GameTime();
    Text* label = text->GetComponentInChildren<Text>();
    ASSERT_NE(label, nullptr);
    const std::string value = label->GetText();
    // Two characters are the least that hold a sign and a digit, and `std::stoi` below would throw
    // on an empty rest.
    ASSERT_GE(value.size(), 2u);
    EXPECT_EQ(value[0], c.sign) << value;
    EXPECT_GT(std::stoi(value.substr(1)), 0) << value;
    if (c.text) {
      EXPECT_EQ(value, c.text);
    }
    EXPECT_EQ(label->GetColor(), Util::ToColor(c.color, 1.0f));
    const float startY = text->GetComponent<RectTransform>()->CanvasRect().Center().y;
    // Counted while this text is out of the pool, so its return must show as exactly one more.
    const int idle = ObjectPool::Instance()->IdleCount(c.key);

    Run(0.8);
    ASSERT_TRUE(text->ActiveInHierarchy()) << "still on its way";
    EXPECT_GT(text->GetComponent<RectTransform>()->CanvasRect().Center().y, startY + 50.0f) << "it rises";
    EXPECT_LT(text->GetTransform()->LocalScale().x, 0.7f) << "and shrinks";
    EXPECT_EQ(label->GetText(), value);

    ASSERT_TRUE(RunUntil([&] { return !text->ActiveInHierarchy(); }, 1.0));
    EXPECT_NEAR(Time::GameTime() - shownAt, 1.0, 0.1) << "gone when the shrink ends";
    EXPECT_EQ(ObjectPool::Instance()->IdleCount(c.key), idle + 1) << "back in its pool";
    // The next row starts a match in the same fixture, so this one is cleared and the lobby loaded
    // first.
    gm->CleanStage();
    ASSERT_TRUE(engine->Scenes().LoadScene(GameScene::LOBBY));
    Frames(1);
  }
}
}  // namespace
