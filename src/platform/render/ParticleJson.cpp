/*
 * Carries the settings of a ParticleSystem to and from JSON and lets them be loaded as an asset.
 * Apply checks each field of a document into a local copy and calls the setters only after the
 * last one has passed; a field the document leaves out keeps the target's present value. The asset
 * path runs Apply twice: the registered parser tries the document on a throwaway system, and
 * ApplyAsset later puts it on the real one.
 */
#include "platform/render/ParticleJson.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/assets/Assets.h"
#include "platform/render/MaterialJson.h"
#include "platform/render/ParticleSystem.h"

namespace ParticleJson {
namespace {
std::string Field(const std::string& where, const std::string& field) {
  // No leading dot for an empty where: the error then reads "duration", not ".duration".
  return where.empty() ? field : where + "." + field;
}

bool ReadFloat(const nlohmann::json& v, float lo, float hi, float& out) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  // Both ends are allowed. Written as a negation so that NaN, which fails every comparison, is
  // refused too. The limits are floats widened to double: 0.01f is about 0.0099999998, so a
  // written 0.01 passes.
  if (!(d >= lo && d <= hi)) return false;
  out = static_cast<float>(d);
  return true;
}

bool ReadInt(const nlohmann::json& v, int lo, int hi, int& out) {
  // Refuses 5.0 as well, which the JSON parser stores as a floating-point number.
  if (!v.is_number_integer()) return false;
  const long long n = v.get<long long>();
  // Compared while still 64 bits wide: 4294967297 is refused here, where a cast to int first would
  // make it 1.
  if (n < lo || n > hi) return false;
  out = static_cast<int>(n);
  return true;
}

bool ReadColor(const nlohmann::json& v, Color& out) {
  // The type test comes first because get<std::string> throws on a value that is no string.
  return v.is_string() && MaterialJson::HexToColor(v.get<std::string>(), out);
}
}  // namespace

nlohmann::ordered_json ToJson(const ParticleSystem& ps) {
  using MaterialJson::ShortDecimal;
  nlohmann::ordered_json j;
  j["duration"] = ShortDecimal(ps.Duration());
  j["looping"] = ps.Looping();
  j["startLifetime"] = ShortDecimal(ps.StartLifetime());
  j["startSpeed"] = ShortDecimal(ps.StartSpeed());
  j["startSize"] = ShortDecimal(ps.StartSize());
  j["endSizeScale"] = ShortDecimal(ps.EndSizeScale());
  j["gravityModifier"] = ShortDecimal(ps.GravityModifier());
  j["rateOverTime"] = ShortDecimal(ps.RateOverTime());
  j["maxParticles"] = ps.MaxParticles();
  nlohmann::ordered_json bursts = nlohmann::ordered_json::array();
  // Each inner pair of name and value becomes a member, so a burst is written as an object such as
  // {"time": 0.5, "count": 20}.
  for (const auto& b : ps.Bursts()) bursts.push_back({{"time", ShortDecimal(b.time)}, {"count", b.count}});
  j["bursts"] = bursts;
  j["shape"] = {{"radius", ShortDecimal(ps.ShapeRadius())},
                {"cone", ShortDecimal(ps.ShapeConeDegrees())},
                {"ring", ps.ShapeIsRing()}};
  j["simulationSpace"] = ps.SimulationSpace() == ParticleSystem::Space::World ? "World" : "Local";
  j["startColor"] = MaterialJson::ColorToHex(ps.StartColor());
  // Left out when empty. Since Apply keeps what a document does not name, clearing a system's
  // choices takes an explicit "startColors": [].
  if (!ps.StartColorChoices().empty()) {
    nlohmann::ordered_json colors = nlohmann::ordered_json::array();
    for (const Color& c : ps.StartColorChoices()) colors.push_back(MaterialJson::ColorToHex(c));
    j["startColors"] = colors;
  }
  return j;
}

// On false the target is untouched and error names the first bad field. nlohmann::json sorts its
// keys, so first means alphabetical order, not the order of the text.
bool Apply(const nlohmann::json& doc, ParticleSystem& target, std::string& error, const std::string& where) {
  if (!doc.is_object()) {
    error = (where.empty() ? std::string("particles") : where) + ": expected an object of particle settings";
    return false;
  }
  // Read into a copy of the settings first, so a bad file changes nothing.
  struct Settings {
    // The braces below fill these members by position. A new member needs its value at the same
    // place there; two floats swapped would still compile.
    float duration, lifetime, speed, size, endSize, gravity, rate, radius, cone;
    bool looping, ring;
    int maxParticles;
    std::vector<ParticleSystem::Burst> bursts;
    ParticleSystem::Space space;
    Color color;
    std::vector<Color> colors;
  } s{target.Duration(),         target.StartLifetime(),   target.StartSpeed(),   target.StartSize(),
      target.EndSizeScale(),     target.GravityModifier(), target.RateOverTime(), target.ShapeRadius(),
      target.ShapeConeDegrees(), target.Looping(),         target.ShapeIsRing(),  target.MaxParticles(),
      target.Bursts(),           target.SimulationSpace(), target.StartColor(),   target.StartColorChoices()};
  // Returns false so that a failed check can set the message and leave in one statement. The field
  // may be a path: with where "Spark", "bursts[1].count" is reported as "Spark.bursts[1].count".
  auto bad = [&](const std::string& field, const char* what) {
    error = Field(where, field) + ": " + what;
    return false;
  };
  for (auto& [key, v] : doc.items()) {
    if (key == "duration") {
      if (!ReadFloat(v, 0.0f, 3600.0f, s.duration)) return bad(key, "expected seconds from 0 to 3600");
    } else if (key == "looping") {
      if (!v.is_boolean()) return bad(key, "expected true or false");
      s.looping = v.get<bool>();
    } else if (key == "startLifetime") {
      // Unlike duration and a burst's time, a lifetime may not be 0.
      if (!ReadFloat(v, 0.01f, 600.0f, s.lifetime)) return bad(key, "expected seconds from 0.01 to 600");
    } else if (key == "startSpeed") {
      if (!ReadFloat(v, -1000.0f, 1000.0f, s.speed)) return bad(key, "expected a speed from -1000 to 1000");
    } else if (key == "startSize") {
      if (!ReadFloat(v, 0.0f, 100.0f, s.size)) return bad(key, "expected a size from 0 to 100");
    } else if (key == "endSizeScale") {
      if (!ReadFloat(v, 0.0f, 100.0f, s.endSize)) return bad(key, "expected a scale from 0 to 100");
    } else if (key == "gravityModifier") {
      if (!ReadFloat(v, -100.0f, 100.0f, s.gravity)) return bad(key, "expected a number from -100 to 100");
    } else if (key == "rateOverTime") {
      if (!ReadFloat(v, 0.0f, 10000.0f, s.rate)) return bad(key, "expected particles a second from 0 to 10000");
    } else if (key == "maxParticles") {
      if (!ReadInt(v, 0, 10000, s.maxParticles)) return bad(key, "expected a whole number from 0 to 10000");
    } else if (key == "bursts") {
      if (!v.is_array()) return bad(key, "expected a list of {\"time\", \"count\"}");
      // The list replaces the target's bursts instead of adding to them; an empty one removes them
      // all.
      s.bursts.clear();
      for (size_t i = 0; i < v.size(); ++i) {
        const std::string f = key + "[" + std::to_string(i) + "]";
        const auto& b = v[i];
        ParticleSystem::Burst burst;
        // Two members with both names present leave no room for an unknown third. The test also
        // has to come before b["time"], because operator[] on a const object needs the key to
        // exist.
        if (!b.is_object() || b.size() != 2 || !b.contains("time") || !b.contains("count"))
          return bad(f, "expected {\"time\": seconds, \"count\": n}");
        if (!ReadFloat(b["time"], 0.0f, 3600.0f, burst.time))
          return bad(f + ".time", "expected seconds from 0 to 3600");
        if (!ReadInt(b["count"], 0, 10000, burst.count))
          return bad(f + ".count", "expected a whole number from 0 to 10000");
        s.bursts.push_back(burst);
      }
    } else if (key == "shape") {
      if (!v.is_object()) return bad(key, "expected {\"radius\", \"cone\", \"ring\"}");
      // Parts of the shape are optional too: {"radius": 2} leaves cone and ring as they are.
      for (auto& [k, sv] : v.items()) {
        if (k == "radius") {
          if (!ReadFloat(sv, 0.0f, 1000.0f, s.radius)) return bad(key + "." + k, "expected a radius from 0 to 1000");
        } else if (k == "cone") {
          if (!ReadFloat(sv, 0.0f, 180.0f, s.cone)) return bad(key + "." + k, "expected degrees from 0 to 180");
        } else if (k == "ring") {
          if (!sv.is_boolean()) return bad(key + "." + k, "expected true or false");
          s.ring = sv.get<bool>();
        } else {
          return bad(key + "." + k, "unknown field");
        }
      }
    } else if (key == "simulationSpace") {
      // A value that is not a string equals neither text and ends in the error, so it needs no
      // type test.
      if (v == "World")
        s.space = ParticleSystem::Space::World;
      else if (v == "Local")
        s.space = ParticleSystem::Space::Local;
      else
        return bad(key, "expected \"World\" or \"Local\"");
    } else if (key == "startColor") {
      if (!ReadColor(v, s.color)) return bad(key, "expected a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
    } else if (key == "startColors") {
      if (!v.is_array()) return bad(key, "expected a list of colours");
      // As with bursts, the list replaces the old choices.
      s.colors.clear();
      for (size_t i = 0; i < v.size(); ++i) {
        Color c;
        if (!ReadColor(v[i], c))
          return bad(key + "[" + std::to_string(i) + "]", "expected a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
        s.colors.push_back(c);
      }
    } else {
      return bad(key, "unknown field");
    }
  }
  // No check is left from here on, so the settings change together. Those the document did not
  // name are set to the value read from the target at the start.
  target.SetDuration(s.duration);
  target.SetLooping(s.looping);
  target.SetStartLifetime(s.lifetime);
  target.SetStartSpeed(s.speed);
  target.SetStartSize(s.size);
  target.SetEndSizeScale(s.endSize);
  target.SetGravityModifier(s.gravity);
  target.SetRateOverTime(s.rate);
  target.SetMaxParticles(s.maxParticles);
  target.SetBursts(s.bursts);
  // Takes all three parts at once, so a document with only a radius relies on the cone and ring
  // copied from the target.
  target.SetShape(s.radius, s.cone, s.ring);
  target.SetSimulationSpace(s.space);
  target.SetStartColor(s.color);
  target.SetStartColorChoices(s.colors);
  return true;
}
namespace {
// A checked settings document, as the loader keeps it.
struct ParticleAsset {
  // Kept as a document, not as a finished system, so that ApplyAsset changes only the fields it
  // names.
  nlohmann::json doc;
};
}  // namespace

void RegisterAssetType() {
  Assets::RegisterParser<ParticleAsset>(
      "ParticleSettings",
      [](const nlohmann::json& doc, const std::string& key, std::string& error) -> std::shared_ptr<ParticleAsset> {
        // Only the verdict of Apply counts; the system itself is thrown away. The checks look at
        // the document alone, so one accepted here passes on any other system too.
        ParticleSystem scratch;
        // With where left empty, the error names the field without the asset's key.
        if (!Apply(doc, scratch, error)) return nullptr;
        return std::make_shared<ParticleAsset>(ParticleAsset{doc});
      });
}

bool ApplyAsset(const std::string& key, ParticleSystem& system) {
  auto asset = Assets::Load<ParticleAsset>(key);
  if (!asset) return false;
  // Apply needs a place for its message, but it is not handed on: the caller learns only that it
  // failed.
  std::string error;
  return Apply(asset->doc, system, error);
}
}  // namespace ParticleJson
