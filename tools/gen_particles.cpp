// Generator of the committed particle effects of assets/Particles: the jellies' trail, the smash
// ("Knockback"), the delivery sparks ("Contribution"), the winning plate's confetti, the
// ending's fireworks and the magnet's ring. Same output every run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/render/MaterialJson.h"
#include "platform/render/ParticleJson.h"
#include "platform/render/ParticleSystem.h"

namespace fs = std::filesystem;

namespace {
const char* const HELP = R"(gen_particles: writes the particle effects of the game (Particles/).

Usage:
  gen_particles [--out DIR]     DIR is the asset root (default: the source tree's assets/)

Writes Particles/Trail.json, Knockback.json, Contribution.json, Confetti.json, Fireworks.json and
MagnetRing.json.
The durations are the ones the game's pools wait for before taking an effect back.
)";

Color Hex(const char* text) {
  Color c;
  MaterialJson::HexToColor(text, c);
  return c;
}

struct Effect {
  const char* name;
  std::function<void(ParticleSystem&)> make;
};

const std::vector<Effect>& Effects() {
  static const std::vector<Effect> effects = {
      // Small puffs left behind a moving jelly, in the team's colour (the game tints them).
      {"Trail",
       [](ParticleSystem& p) {
         p.SetDuration(1.0f);
         p.SetLooping(true);
         p.SetRateOverTime(14.0f);
         p.SetStartLifetime(0.9f);
         p.SetStartSpeed(0.6f);
         p.SetStartSize(1.3f);
         p.SetEndSizeScale(0.25f);
         p.SetShape(1.2f, 180.0f);
         p.SetSimulationSpace(ParticleSystem::Space::World);
         p.SetStartColor(Hex("#7394FF80"));
         p.SetMaxParticles(40);
       }},
      // A smash: white and light-yellow chips flung every way, falling.
      {"Knockback",
       [](ParticleSystem& p) {
         p.SetDuration(1.0f);
         p.SetBursts({{0.0f, 36}});
         p.SetStartLifetime(0.7f);
         p.SetStartSpeed(14.0f);
         p.SetStartSize(0.7f);
         p.SetEndSizeScale(0.3f);
         p.SetGravityModifier(2.0f);
         p.SetShape(1.0f, 180.0f);
         p.SetStartColorChoices({Hex("#FFFFFF"), Hex("#FFF3B0"), Hex("#FFE066")});
         p.SetMaxParticles(60);
       }},
      // A delivery: sparks in a cube colour (the game picks it) jumping up from the jelly.
      {"Contribution",
       [](ParticleSystem& p) {
         p.SetDuration(1.2f);
         p.SetBursts({{0.0f, 24}, {0.15f, 12}});
         p.SetStartLifetime(0.8f);
         p.SetStartSpeed(11.0f);
         p.SetStartSize(0.55f);
         p.SetEndSizeScale(0.2f);
         p.SetGravityModifier(1.6f);
         p.SetShape(0.8f, 35.0f);
         p.SetStartColor(Hex("#FFD23F"));
         p.SetMaxParticles(60);
       }},
      // The winning plate: waves of confetti in bright colours shot up and drifting down.
      {"Confetti",
       [](ParticleSystem& p) {
         p.SetDuration(3.0f);
         p.SetBursts({{0.0f, 70}, {0.8f, 50}, {1.6f, 40}});
         p.SetStartLifetime(2.6f);
         p.SetStartSpeed(24.0f);
         p.SetStartSize(0.9f);
         p.SetEndSizeScale(0.6f);
         p.SetGravityModifier(1.1f);
         p.SetShape(3.0f, 30.0f);
         p.SetStartColorChoices(
             {Hex("#FF4040"), Hex("#4F8BFF"), Hex("#FFC83D"), Hex("#3DCB6C"), Hex("#FF7AD9"), Hex("#FFFFFF")});
         p.SetMaxParticles(200);
       }},
      // One shell of the ending's fireworks: a ball of sparks in one burst, slowing as it
      // sinks; the ending fires five of them in front of the camera.
      {"Fireworks",
       [](ParticleSystem& p) {
         p.SetDuration(1.6f);
         p.SetBursts({{0.0f, 90}});
         p.SetStartLifetime(1.4f);
         p.SetStartSpeed(9.0f);
         p.SetStartSize(0.45f);
         p.SetEndSizeScale(0.15f);
         p.SetGravityModifier(0.35f);
         p.SetShape(0.3f, 180.0f);
         p.SetStartColorChoices({Hex("#FFD23F"), Hex("#FF7AD9"), Hex("#7DF9FF"), Hex("#FFFFFF")});
         p.SetMaxParticles(100);
       }},
      // The magnet: a ring of sparks around the player's jelly for as long as it lasts.
      {"MagnetRing",
       [](ParticleSystem& p) {
         p.SetDuration(15.0f);
         p.SetLooping(true);
         p.SetRateOverTime(40.0f);
         p.SetStartLifetime(0.6f);
         p.SetStartSpeed(-1.5f);
         p.SetStartSize(0.5f);
         p.SetEndSizeScale(0.2f);
         p.SetShape(4.0f, 90.0f, true);
         p.SetSimulationSpace(ParticleSystem::Space::Local);
         p.SetStartColor(Hex("#FFC83DD0"));
         p.SetMaxParticles(60);
       }},
  };
  return effects;
}
}  // namespace

int main(int argc, char** argv) {
  std::string out = WOBBLE_SOURCE_ASSETS;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::fputs(HELP, a == "--help" ? stdout : stderr);
      return a == "--help" ? 0 : 2;
    }
  }
  const fs::path dir = fs::path(out) / "Particles";
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const Effect& e : Effects()) {
    ParticleSystem system;
    e.make(system);
    const fs::path file = dir / (std::string(e.name) + ".json");
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << ParticleJson::ToJson(system).dump(2) << "\n";
    if (!f) {
      std::fprintf(stderr, "gen_particles: cannot write %s\n", file.string().c_str());
      return 1;
    }
  }
  std::printf("gen_particles: wrote %zu effects to %s\n", Effects().size(), dir.string().c_str());
  return 0;
}
