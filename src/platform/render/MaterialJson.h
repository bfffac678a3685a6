#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/render/Material.h"

// Material <-> JSON, the form in which data assets carry their materials:
//   {"name": "Brick", "shader": "Lit", "renderQueue": 2000,
//    "colors": {"_BaseColor": "#D94F3DFF"}, "floats": {"_Smoothness": 0.2},
//    "vectors": {"_ImpactOrigin": [0, 0, 0, 1]}}
// Every field is optional (defaults: "", "Lit", 2000, none); unknown fields are refused so a
// misspelt one is noticed. Colours are "#RRGGBB" (opaque) or "#RRGGBBAA" texts, 8 bits per channel.
namespace MaterialJson {
// Keys in the order above; colours opaque are written without alpha.
nlohmann::ordered_json ToJson(const Material& material);
// nullptr on bad input, with `error` naming the field as "<where>.<field>" ("" gives "<field>").
MaterialPtr FromJson(const nlohmann::json& doc, std::string& error, const std::string& where = "");

// "#RRGGBB" when alpha rounds to 255, else "#RRGGBBAA"; components are clamped to [0, 1].
std::string ColorToHex(const Color& color);
// Only "#RRGGBB" and "#RRGGBBAA" (either case); false on anything else.
bool HexToColor(const std::string& text, Color& out);
// The shortest decimal that reads back as the same float, so files say 0.1 rather than 0.10000000149011612.
double ShortDecimal(float value);
}  // namespace MaterialJson
