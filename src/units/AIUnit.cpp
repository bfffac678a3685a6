/*
 * Steers a computer jelly with two loops of different pace. Decide, run by ActionTask at
 * intervals, sets the target cube and the flags needContribution and noCube; ManualUpdate reads
 * them each frame and turns them into a path request or a slowdown. The path answer comes back
 * through PathAnswer to EaseToward, which bends moveDir gradually. Init and GameStart prepare a
 * jelly for a match, and Clean returns it to a neutral state.
 */
#include "units/AIUnit.h"

#include <cmath>
#include <sstream>

#include "arena/StageSetting.h"
#include "arena/TeamPlate.h"
#include "core/GameManager.h"
#include "core/Util.h"
#include "platform/base/Random.h"
#include "platform/navigation/Pathfinding.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "platform/ui/Ui.h"
#include "units/GameCube.h"

// One hundred short given names; one of them twice.
const char* const AIUnit::NAMES =
    "Ada Ben Cleo Dax Eli Fay Gus Hana Ivo Jade Kai Lena Milo Nia Otto Pia Quin Rhea Sami Tess "
    "Uma Vic Wren Xena Yuri Zoe Abel Bea Cyd Dora Emil Flo Gil Hugo Iris Joel Kira Leo Mara Ned "
    "Olga Pip Rosa Seb Tilda Ugo Vera Walt Yara Zack Alma Bo Cora Dean Edda Finn Greta Hal Ines Jon "
    "Kim Lou Mae Nils Opal Pax Rue Saul Tara Ulf Vita Wes Ximo Yves Zara Anya Bram Cass Dirk Elin "
    "Fern Gio Hedy Ike Juno Kes Lyle Moss Nora Oren Pearl Remy Sol Tobi Una Vale Wynn Yael Zeno Leo";

// Constructor and destructor are defined here because unique_ptr needs the full PathRequester
// type, which the header only declares.
AIUnit::AIUnit() : pathRequester(std::make_unique<PathRequester>()) {}
AIUnit::~AIUnit() = default;

void AIUnit::OnDestroy() {
  if (actionToken) actionToken->Cancel();
  pathRequester.reset();
  JellyUnit::OnDestroy();
}

GameCube* AIUnit::TargetCube() const { return targetNearCube.Get(); }

// The label's height comes from the render size, not from the argument: a size of 3 puts it at 5.
void AIUnit::OnUpdateScale(float scale) {
  if (GameObject* label = nameCanvas.Get())
    label->GetTransform()->SetLocalPosition(Vector3(0.0f, GetJellyRenderSize() + 2.0f, 0.0f));
}

// Ignores the ratio passed in, so a computer jelly's speed always follows from 0.75.
void AIUnit::UpdateMoveSpeed(float) { JellyUnit::UpdateMoveSpeed(0.75f); }

void AIUnit::Init(const Vector3& pos, TeamType team) {
  JellyUnit::Init(pos, team);
  std::vector<std::string> names;
  std::istringstream in(NAMES);
  for (std::string n; in >> n;) names.push_back(n);
  unitName = names.empty() ? "Jelly" : names[Random::Range(0, static_cast<int>(names.size()))];
  if (GameObject* label = nameCanvas.Get())
    if (Text* text = label->GetComponentInChildren<Text>(true)) text->SetText(unitName);
}

void AIUnit::GameStart() {
  baseMoveCount = Random::Range(15, 40);
  // Blue waits 1 to 3 s between decisions and red 0.5 to 1.5 s, so red reacts about twice as
  // often.
  actionInterval = teamType == TeamType::BLUE ? Random::Range(1.0f, 3.0f) : Random::Range(0.5f, 1.5f);
  StartDecisions();
}

void AIUnit::StartDecisions() {
  // The old loop is cancelled first, or two loops would decide for the same jelly.
  if (actionToken) actionToken->Cancel();
  actionToken = NewCancellationSource();
  ActionTask(Ref<AIUnit>(this), actionToken->Token());
}

void AIUnit::Decide() {
  if (cubes.empty()) needContribution = false;
  // Delivery has a memory: with baseMoveCount 20, the 20th cube sets the flag, and it stays set at
  // 19 or 1 until the list is empty.
  if (static_cast<int>(cubes.size()) >= baseMoveCount) {
    needContribution = true;
    return;
  }
  GameCube* target = targetNearCube.Get();
  // A target that still lies there is kept even when another cube is now nearer, so the jelly
  // doesn't waver between two.
  bool invalid = !target || target->GetCubeState() != GameCube::CubeState::PLACE || !target->IsInteractable();
  if (needContribution || !invalid) return;
  GameManager* gm = GameManager::Instance();
  StageSetting* stage = gm ? gm->GetStageSetting() : nullptr;
  GameCube* nearest =
      stage ? Util::FindNearestIf(stage->GetPlaceCubes(), GetTransform()->Position(),
                                  [](const GameCube* c) {
                                    return c->IsInteractable() && c->GetCubeState() == GameCube::CubeState::PLACE;
                                  })
            : nullptr;
  if (nearest) targetNearCube = nearest;
  // Set also when there is no stage; ManualUpdate then brings home whatever is carried. The next
  // pass searches again.
  noCube = !nearest;
}

// Decides once before the first wait. The Ref is tested again after each wait, since the jelly may
// be destroyed in between.
Task AIUnit::ActionTask(Ref<AIUnit> self, CancellationToken token) {
  if (!self) co_return;
  self->needContribution = false;
  while (true) {
    AIUnit* u = self.Get();
    if (!u) co_return;
    u->Decide();
    co_await WaitMs(std::round(static_cast<double>(u->actionInterval) * 1000.0), token);
  }
}

void AIUnit::EaseToward(const Vector3& direction, float rate) {
  // Covers a share of the remaining gap: 0.02 s at rate 5 gives a tenth. The clamp keeps a long
  // frame from overshooting the goal direction.
  moveDir += (direction - moveDir) * math::Clamp01(Time::DeltaTime() * rate);
}

void AIUnit::ManualUpdate() {
  Ref<AIUnit> self(this);
  // Holds a Ref because the path answer may arrive after the jelly is gone.
  auto steer = [self](Vector3 dir) {
    if (AIUnit* u = self.Get()) u->EaseToward(dir, 5.0f);
  };
  GameManager* gm = GameManager::Instance();
  StageSetting* stage = gm ? gm->GetStageSetting() : nullptr;
  if (noCube || needContribution) {
    TeamPlate* plate = stage ? (teamType == TeamType::BLUE ? stage->GetBluePlate() : stage->GetRedPlate()) : nullptr;
    // Without cubes, without a plate, or while isContribution is set, the jelly eases to a halt
    // instead.
    if (!isContribution && !cubes.empty() && plate) {
      PathDirection(plate->GetTransform()->Position(), steer);
    } else {
      EaseToward(Vector3(0.0f), 3.0f);
    }
    return;
  }
  GameCube* target = targetNearCube.Get();
  // Checked each frame, as another jelly may take the cube between two decisions; this one then
  // slows down until Decide finds a new target.
  if (target && !target->GetOwner() && target->IsInteractable()) {
    PathDirection(target->GetTransform()->Position(), steer);
    return;
  }
  EaseToward(Vector3(0.0f), 2.0f);
}

void AIUnit::PathDirection(const Vector3& target, std::function<void(Vector3)> callback) {
  if (!pathRequester) return;
  // Start and goal are both put at height 0, so the height of a jelly or cube doesn't affect the
  // request.
  Vector3 from = Util::SetY(GetTransform()->Position(), 0.0f);
  Ref<AIUnit> self(this);
  pathRequester->StartPath(from, Util::SetY(target, 0.0f), [self, callback](const PathResult& result) {
    if (AIUnit* u = self.Get()) u->PathAnswer(result, callback);
  });
}

void AIUnit::PathAnswer(const PathResult& result, const std::function<void(Vector3)>& callback) {
  if (result.error || result.vectorPath.size() < 2 || !callback) return;
  Vector3 w = result.vectorPath[1];
  Vector3 p = GetTransform()->Position();
  // Way-points lie on the walkable surface, a little above the ground: steer on the ground plane.
  callback(math::Normalized(Vector3(w.x - p.x, 0.0f, w.z - p.z)));
}

void AIUnit::Clean() {
  if (actionToken) actionToken->Cancel();
  GameManager* gm = GameManager::Instance();
  GameObject* stage = gm ? gm->GetStageObject() : nullptr;
  // The carried cubes go with the arena; without one they go at once rather than stray.
  for (GameCube* cube : cubes) {
    if (!cube) continue;
    // Unfolded while still under its old parent, whose body it may be riding in; it needs its own
    // body before it moves elsewhere.
    cube->Unfold();
    if (stage)
      cube->GetTransform()->SetParent(stage->GetTransform(), true);
    else
      Destroy(cube->GetGameObject());
  }
  cubes.clear();
  // Back in the pool the jelly stands on no plate and chases nothing: the next match starts clean.
  CancelContribution();
  isContribution = false;
  moveDir = Vector3(0.0f);
  targetNearCube.Reset();
  needContribution = false;
  noCube = false;
}
