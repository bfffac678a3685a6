/*
 * Keeps the events of an autoplayed match, checks where its cubes ended up and writes the report
 * as a stream of JSON. MatchRecorder makes itself reachable through Current() while it lives, so
 * code elsewhere can record without being handed a pointer. TakeCubeCensus compares the managers'
 * lists with the cubes found in the scenes. ReportWriter pieces one JSON text together, so its
 * calls must come in order: Open, WriteMatch for each match, then Finish.
 */
#include "app/MatchReport.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "arena/StageSetting.h"
#include "core/GameManager.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/time/Time.h"
#include "units/AIManager.h"
#include "units/AIUnit.h"
#include "units/GameCube.h"
#include "units/JellyUnit.h"

namespace {
// The recorder made last, not owned; null when there is none.
MatchRecorder* g_recorder = nullptr;

// `text` with `spaces` more indent on every line after the first.
std::string Indented(const std::string& text, int spaces) {
  // Line breaks inside JSON strings are escaped as \n, so only the layout of dumped JSON is moved.
  // With 4 spaces, a closing brace on the second line moves in by 4.
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const std::string pad(spaces, ' ');
  for (char c : text) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
}
}  // namespace

MatchRecorder::MatchRecorder() { g_recorder = this; }
MatchRecorder::~MatchRecorder() {
  // An older recorder that goes away must not unhook a newer one.
  if (g_recorder == this) g_recorder = nullptr;
}
MatchRecorder* MatchRecorder::Current() { return g_recorder; }

// Events that were not taken before this call are dropped.
void MatchRecorder::BeginMatch() {
  events_ = nlohmann::ordered_json::array();
  start_ = Time::GameTime();
}

// With a start of 10, a game time of 12.34567 gives 2.346.
double MatchRecorder::Now() const {
  // Rounded to the millisecond so the report reads cleanly and compares byte for byte.
  return std::round((Time::GameTime() - start_) * 1000.0) / 1000.0;
}

void MatchRecorder::Record(nlohmann::ordered_json event) {
  nlohmann::ordered_json e;
  // Set first so that the time leads each event in the report. An event with a "t" of its own
  // would replace the value.
  e["t"] = Now();
  for (auto& [k, v] : event.items()) e[k] = v;
  events_.push_back(std::move(e));
}

nlohmann::ordered_json MatchRecorder::TakeEvents() {
  nlohmann::ordered_json out = std::move(events_);
  // A moved-from json is null, which would print as null and not as an empty list.
  events_ = nlohmann::ordered_json::array();
  return out;
}

nlohmann::ordered_json CubeCensus::ToJson() const {
  nlohmann::ordered_json j;
  j["loose"] = loose;
  j["carried"] = carried;
  j["flying"] = flying;
  j["plate"] = plate;
  j["deactivated"] = deactivated;
  j["total"] = total;
  return j;
}

// Every cube the arena made is in exactly one place: lying loose and listed, carried by one
// jelly, in flight (swallowed into a jelly, dropped, or onto a plate), on a plate, or out of play.
// The whole of both scenes is searched, so that a cube that strayed from the arena is found too.
CubeCensus TakeCubeCensus() {
  CubeCensus census;
  GameManager* gm = GameManager::Instance();
  StageSetting* stage = gm ? gm->GetStageSetting() : nullptr;
  Engine* engine = Engine::Current();
  // Without a match there is nothing to count: all numbers are zero and error is empty.
  if (!gm || !stage || !engine) return census;

  // Walls are GameCubes too, so they are gathered here to be left out of the count.
  std::set<const GameCube*> walls;
  for (auto& w : stage->GetWallCubes())
    if (w) walls.insert(w.Get());
  // Counts, not a set, so that a cube listed twice shows up as 2 and is reported.
  std::map<const GameCube*, int> listed;
  for (GameCube* c : stage->GetPlaceCubes()) listed[c] += 1;
  std::map<const GameCube*, int> carried;
  std::map<const GameCube*, JellyUnit*> carrier;
  std::vector<JellyUnit*> jellies;
  if (JellyUnit* p = gm->GetPlayerUnit()) jellies.push_back(p);
  if (AIManager* ai = gm->GetAIManager())
    for (AIUnit* u : ai->GetAIUnits()) jellies.push_back(u);
  for (JellyUnit* j : jellies)
    for (GameCube* c : j->GetCubes()) {
      carried[c] += 1;
      carrier[c] = j;
    }
  std::set<const GameCube*> delivered;
  for (TeamType t : {TeamType::BLUE, TeamType::RED})
    for (auto& c : gm->GetTeamCubes(t))
      if (c) delivered.insert(c.Get());

  // In hierarchy order, so that the first fault named is the same on every run.
  std::vector<GameCube*> all;
  // Keeps a cube that is reached twice from being counted twice.
  std::set<const GameCube*> seen;
  for (Scene* scene : {engine->Scenes().ActiveScene(), engine->Scenes().PersistentScene()}) {
    if (!scene) continue;
    for (auto& root : scene->Roots())
      for (GameCube* c : root->GetComponentsInChildren<GameCube>(true))
        if (seen.insert(c).second) all.push_back(c);
  }

  // Keeps the first fault only; the counting goes on after it.
  auto fail = [&](const GameCube* c, const std::string& why) {
    if (census.error.empty()) census.error = "cube " + c->GetGameObject()->Name() + " " + why;
  };
  const Transform* arena = stage->GetTransform();
  for (GameCube* c : all) {
    if (walls.count(c)) continue;
    // Counted before any check, so with faults the total can exceed the sum of the places: 100
    // cubes with one astray give a total of 100 and places adding up to 99.
    ++census.total;
    const Transform* t = c->GetTransform();
    // The jelly the cube hangs under in the hierarchy, found apart from the jellies' own lists so
    // that the two can be compared.
    JellyUnit* holder = nullptr;
    for (JellyUnit* j : jellies)
      if (t->IsChildOf(j->GetTransform())) holder = j;
    if (!holder && !t->IsChildOf(arena)) {
      fail(c, "is outside the arena");
      continue;
    }
    // Asks count first, since [] would add an entry for a cube that is not in the map.
    int inList = listed.count(c) ? listed[c] : 0;
    int inJelly = carried.count(c) ? carried[c] : 0;
    bool onPlate = delivered.count(c) > 0;
    // A cube listed once and carried once adds up to 2. It is still sorted into one place below,
    // where the plate goes before the jelly and the jelly before the loose list.
    if (inList + inJelly + (onPlate ? 1 : 0) > 1) fail(c, "is in more than one place");
    using S = GameCube::CubeState;
    S s = c->GetCubeState();
    bool active = c->GetGameObject()->ActiveInHierarchy();
    if (onPlate) {
      if (s == S::TEAM_PLATE)
        ++census.plate;
      else if (s == S::TWEEN_PLATE)
        ++census.flying;
      else
        fail(c, "is delivered but not on a plate");
    } else if (inJelly) {
      // A cube still moving into its jelly counts as carried once the jelly lists it, but it must
      // hang under that same jelly.
      if ((s == S::TWEEN_JELLY || s == S::IN_JELLY) && holder == carrier[c])
        ++census.carried;
      else
        fail(c, "is carried but not inside its jelly");
    } else if (holder) {
      fail(c, "rides in a jelly that does not carry it");
    } else if (inList) {
      if (s == S::PLACE && c->IsInteractable() && active)
        ++census.loose;
      else
        fail(c, "is listed loose but is not lying loose");
    } else if (s == S::DEACTIVE || !active || !c->IsInteractable()) {
      // Reached only by cubes that nobody lists, carries or holds, so being inactive or not
      // interactable is enough here.
      ++census.deactivated;
    } else if ((s == S::TWEEN_JELLY || s == S::IN_JELLY) && c->GetOwner()) {
      ++census.flying;  // dropped, on its way back to the arena
    } else {
      fail(c, "is in no place");
    }
  }
  // A listed or carried cube that no longer exists is lost.
  for (auto& [c, n] : listed)
    if (!seen.count(c) && census.error.empty()) census.error = "a listed cube no longer exists";
  // Only the address is compared, since a cube that is gone cannot be asked for its name.
  for (auto& [c, n] : carried)
    if (!seen.count(c) && census.error.empty()) census.error = "a carried cube no longer exists";
  return census;
}

bool ReportWriter::Open(const std::string& path, uint64_t seed, std::string& error) {
  path_ = path;
  matches_ = 0;
  // Cleared so that the message does not give the reason of some earlier failure; if the open sets
  // none, the reason is left out.
  errno = 0;
  out_.open(path, std::ios::binary | std::ios::trunc);
  if (!out_) {
    error = "cannot write the report " + path + (errno ? std::string(": ") + std::strerror(errno) : "");
    return false;
  }
  // Leaves the list of matches open; Finish closes it.
  out_ << "{\n  \"seed\": " << nlohmann::ordered_json(seed).dump() << ",\n  \"matches\": [";
  return Check(error);
}

bool ReportWriter::WriteMatch(const nlohmann::ordered_json& match, std::string& error) {
  // The comma goes before each match but the first, so no match has to know whether it is the
  // last. The indent of 4 is the depth of an entry in the list.
  out_ << (matches_++ ? ",\n    " : "\n    ") << Indented(match.dump(2), 4);
  // Pushes the match out now, so that a failed write shows in the check below and finished matches
  // do not wait in the buffer.
  out_.flush();
  return Check(error);
}

bool ReportWriter::Finish(const nlohmann::ordered_json& scenes, const nlohmann::ordered_json& save,
                          std::string& error) {
  // With no matches the bracket closes on the same line, giving "[]" as a dump of an empty list
  // would.
  out_ << (matches_ ? "\n  ]" : "]") << ",\n  \"scenes\": " << Indented(scenes.dump(2), 2)
       << ",\n  \"save\": " << Indented(save.dump(2), 2) << "\n}\n";
  // Closing writes what is still buffered and can fail, so the check comes after it.
  out_.close();
  return Check(error);
}

// A stream that has failed stays failed, so an error from any earlier write is caught here too.
bool ReportWriter::Check(std::string& error) {
  if (out_) return true;
  error = "cannot write the report " + path_;
  return false;
}
