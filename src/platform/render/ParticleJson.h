#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>

class ParticleSystem;

// A particle effect's settings as a data asset ("Particles/<Name>.json"):
//   {"duration": 1.2, "looping": false, "startLifetime": 0.8, "startSpeed": 10, "startSize": 0.6,
//    "endSizeScale": 0.2, "gravityModifier": 1.0, "rateOverTime": 0, "maxParticles": 200,
//    "bursts": [{"time": 0, "count": 24}], "shape": {"radius": 1, "cone": 40, "ring": false},
//    "simulationSpace": "World", "startColor": "#FFFFFFFF", "startColors": ["#FF4040", ...]}
// Every field is optional (a missing one keeps the system's value); unknown fields and wrong
// types are refused with the field named, so a misspelt one is noticed.
namespace ParticleJson {
nlohmann::ordered_json ToJson(const ParticleSystem& system);
// Applies `doc` to `system`; false with `error` ("<where>.<field>: ...") and the system untouched.
bool Apply(const nlohmann::json& doc, ParticleSystem& system, std::string& error, const std::string& where = "");

// Effect templates as assets: RegisterAssetType lets Assets load "Particles/<Name>" files;
// ApplyAsset applies the one under `key` to `system`. A missing or bad file is reported by the
// loader with its path and field, and the system keeps the settings it has.
void RegisterAssetType();
bool ApplyAsset(const std::string& key, ParticleSystem& system);
}  // namespace ParticleJson
