/*
 * Writes a Material as ordered JSON and reads one back, with the colour and number formats that go
 * with it. FromJson refuses unknown keys first, then reads the single fields, and passes each map
 * to ReadMap with a lambda that checks and stores one value. Reading stops at the first bad value,
 * whose path ends up in error, and the half-filled material is dropped, so the caller gets a
 * complete one or nullptr.
 */
#include "platform/render/MaterialJson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/base/JsonInt.h"

namespace MaterialJson {
namespace {
// -1 marks a character that is no hex digit; 'c' and 'C' both give 12.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int ToByte(float v) {
  // Clamped before scaling, so 1.5 gives 255 and stays within two hex digits; 0.5 gives 127.5,
  // which lround takes to 128.
  float c = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return static_cast<int>(std::lround(c * 255.0f));
}

std::string Field(const std::string& where, const std::string& field) {
  return where.empty() ? field : where + "." + field;
}

// Reads a JSON object of named values with `read`; false with `error` set on the first bad one.
template <class F>
bool ReadMap(const nlohmann::json& doc, const std::string& key, const std::string& where, std::string& error, F read) {
  auto it = doc.find(key);
  // An absent map is no error and leaves the material without such entries.
  if (it == doc.end()) return true;
  if (!it->is_object()) {
    error = Field(where, key) + ": expected an object of named values";
    return false;
  }
  for (auto& [name, value] : it->items()) {
    if (!read(name, value, Field(where, key + "." + name))) return false;
  }
  return true;
}
}  // namespace

// Tries 6 to 9 significant digits and returns the first result that casts back to the same float;
// 0.1f passes at 6 already. Nine digits are enough for every finite float, so the plain widening
// at the end is left for NaN, which equals nothing.
double ShortDecimal(float value) {
  char buf[32];
  for (int prec = 6; prec <= 9; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, static_cast<double>(value));
    double d = std::strtod(buf, nullptr);
    if (static_cast<float>(d) == value) return d;
  }
  return static_cast<double>(value);
}

std::string ColorToHex(const Color& color) {
  char buf[16];
  int a = ToByte(color.w);
  // Alpha is judged after rounding: 0.999 becomes 254.7, then 255, and counts as opaque.
  if (a == 255)
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", ToByte(color.x), ToByte(color.y), ToByte(color.z));
  else
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", ToByte(color.x), ToByte(color.y), ToByte(color.z), a);
  return buf;
}

bool HexToColor(const std::string& text, Color& out) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
  int bytes[4] = {0, 0, 0, 255};
  // i stands just before each pair of digits: in "#D94F3DFF" it is 0, 2, 4 and 6, and D9 gives 13
  // * 16 + 9 = 217. With 7 characters the loop ends after three pairs and alpha keeps its 255.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    bytes[i / 2] = hi * 16 + lo;
  }
  // Written only here, so a refused text leaves out as it was.
  out = Color(bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f);
  return true;
}

nlohmann::ordered_json ToJson(const Material& material) {
  nlohmann::ordered_json j;
  j["name"] = material.Name();
  j["shader"] = material.ShaderName();
  j["renderQueue"] = material.RenderQueue();
  // Written even when empty, unlike the floats and vectors.
  nlohmann::ordered_json colors = nlohmann::ordered_json::object();
  for (auto& [k, c] : material.Colors()) colors[k] = ColorToHex(c);
  j["colors"] = colors;
  if (!material.Floats().empty()) {
    nlohmann::ordered_json floats = nlohmann::ordered_json::object();
    for (auto& [k, v] : material.Floats()) floats[k] = ShortDecimal(v);
    j["floats"] = floats;
  }
  if (!material.Vectors().empty()) {
    nlohmann::ordered_json vectors = nlohmann::ordered_json::object();
    for (auto& [k, v] : material.Vectors())
      vectors[k] = {ShortDecimal(v.x), ShortDecimal(v.y), ShortDecimal(v.z), ShortDecimal(v.w)};
    j["vectors"] = vectors;
  }
  return j;
}

MaterialPtr FromJson(const nlohmann::json& doc, std::string& error, const std::string& where) {
  if (!doc.is_object()) {
    error = (where.empty() ? std::string("material") : where) + ": expected a material object";
    return nullptr;
  }
  // Has to match the fields read below and written by ToJson: a name not in this list is refused
  // before its value is looked at.
  static const char* const KNOWN[] = {"name", "shader", "renderQueue", "colors", "floats", "vectors"};
  for (auto& [key, value] : doc.items()) {
    bool known = false;
    for (const char* k : KNOWN) known = known || key == k;
    if (!known) {
      error = Field(where, key) + ": unknown field";
      return nullptr;
    }
  }
  // Starts from a default Material, so a field absent from doc keeps its default.
  auto m = std::make_shared<Material>();
  if (auto it = doc.find("name"); it != doc.end()) {
    if (!it->is_string()) {
      error = Field(where, "name") + ": expected a text";
      return nullptr;
    }
    m->SetName(it->get<std::string>());
  }
  if (auto it = doc.find("shader"); it != doc.end()) {
    if (!it->is_string() || it->get<std::string>().empty()) {
      error = Field(where, "shader") + ": expected a shader name";
      return nullptr;
    }
    m->SetShaderName(it->get<std::string>());
  }
  if (auto it = doc.find("renderQueue"); it != doc.end()) {
    int queue = 0;
    std::string why;
    if (!JsonInt::Read(*it, queue, why)) {
      error = Field(where, "renderQueue") + ": " + why;
      return nullptr;
    }
    m->SetRenderQueue(queue);
  }
  bool ok =
      ReadMap(doc, "colors", where, error, [&](const std::string& name, const nlohmann::json& v, const std::string& f) {
        Color c;
        if (!v.is_string() || !HexToColor(v.get<std::string>(), c)) {
          error = f + ": expected a colour text \"#RRGGBB\" or \"#RRGGBBAA\", got " + v.dump();
          return false;
        }
        m->SetColor(name, c);
        return true;
      });
  // The ok && skips the remaining maps after a failure, so error still names the first bad value.
  ok = ok && ReadMap(doc, "floats", where, error,
                     [&](const std::string& name, const nlohmann::json& v, const std::string& f) {
                       if (!v.is_number()) {
                         error = f + ": expected a number, got " + v.dump();
                         return false;
                       }
                       m->SetFloat(name, v.get<float>());
                       return true;
                     });
  ok = ok && ReadMap(doc, "vectors", where, error,
                     [&](const std::string& name, const nlohmann::json& v, const std::string& f) {
                       bool good = v.is_array() && v.size() >= 2 && v.size() <= 4;
                       for (size_t i = 0; good && i < v.size(); ++i) good = v[i].is_number();
                       if (!good) {
                         error = f + ": expected 2 to 4 numbers, got " + v.dump();
                         return false;
                       }
                       // Components not given stay 0: [1, 2] becomes (1, 2, 0, 0).
                       Vector4 out(0.0f);
                       for (size_t i = 0; i < v.size(); ++i) out[static_cast<int>(i)] = v[i].get<float>();
                       m->SetVector(name, out);
                       return true;
                     });
  return ok ? m : nullptr;
}
}  // namespace MaterialJson
