// Writes the jelly skins into assets/Skin/: one JSON asset per skin, the part meshes as glTF
// and an icon per skin. Same output bytes on every run.
//
//   gen_skins [ASSET_DIR]      (default: the source tree's assets folder)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/assets/GltfIO.h"
#include "platform/assets/ImageIO.h"
#include "platform/render/Material.h"
#include "platform/render/MaterialJson.h"
#include "platform/render/Mesh.h"

namespace fs = std::filesystem;

namespace {
// Appends to whatever the mesh already holds, so one part can be built from several boxes and
// cones. The cube's normals point along the axes and stay right under any positive size.
void AddBox(Mesh& m, const Vector3& c, const Vector3& size) {
  auto cube = Mesh::Cube(1.0f);
  // Read before the vertices are added: the cube's indices count from 0 and must be moved past
  // those already there.
  uint32_t base = static_cast<uint32_t>(m.vertices.size());
  for (size_t i = 0; i < cube->vertices.size(); ++i) {
    m.vertices.push_back(c + cube->vertices[i] * size);
    m.normals.push_back(cube->normals[i]);
  }
  for (uint32_t idx : cube->indices) m.indices.push_back(base + idx);
}

// A cone standing on its base, tip up, with `sides` faces.
void AddCone(Mesh& m, const Vector3& base, float radius, float height, int sides = 10) {
  // Each side has three vertices of its own, so its normal is not shared and the faces look flat.
  // The base is left open. Side 2 of a cone in an empty mesh uses vertices 6, 7 and 8.
  uint32_t start = static_cast<uint32_t>(m.vertices.size());
  Vector3 tip = base + Vector3(0, height, 0);
  for (int i = 0; i < sides; ++i) {
    float a0 = 6.2831853f * i / sides, a1 = 6.2831853f * (i + 1) / sides;
    Vector3 p0 = base + Vector3(std::cos(a0) * radius, 0, std::sin(a0) * radius);
    Vector3 p1 = base + Vector3(std::cos(a1) * radius, 0, std::sin(a1) * radius);
    // The factors are in the order that makes the normal point outward and up, matching the
    // winding tip, p1, p0 used below.
    Vector3 n = glm::normalize(glm::cross(p1 - tip, p0 - tip));
    for (const Vector3& p : {tip, p1, p0}) {
      m.vertices.push_back(p);
      m.normals.push_back(n);
    }
    uint32_t k = start + static_cast<uint32_t>(i) * 3;
    m.indices.insert(m.indices.end(), {k, k + 1, k + 2});
  }
}

// A piece worn by a skin. The mesh name is also the file name, so parts with the same name must
// have the same build function: the later write replaces the earlier one.
struct PartSpec {
  std::string mesh;
  // Written to the skin's JSON and not built into the mesh, which lets both bunny ears use one
  // glTF.
  Vector3 offset;
  std::string color;
  std::function<void(Mesh&)> build;
};

struct SkinSpec {
  // Also numbers the skin's JSON and icon files, so it must be unique.
  int id;
  std::string name;
  bool requireRV;
  std::string color;
  float waveSpeed;
  std::vector<PartSpec> parts;
};

Color Hex(const std::string& s) {
  Color c(1.0f);
  MaterialJson::HexToColor(s, c);
  return c;
}

Material SkinMaterial(const SkinSpec& s) {
  Material m(s.name);
  m.SetShaderName("Jelly");
  m.SetRenderQueue(3000);
  Color c = Hex(s.color);
  m.SetColor("_MainColor", Color(c.x, c.y, c.z, 0.7f));
  m.SetColor("_BaseColor", c);
  m.SetVector("_ImpactOrigin", Vector4(0.0f, -1.0f, 0.0f, 0.0f));
  m.SetVector("_ModelOrigin", Vector4(0.0f, 0.0f, 0.0f, 0.0f));
  m.SetFloat("_Frequency", 8.0f);
  m.SetFloat("_WaveSpeed", s.waveSpeed);
  m.SetFloat("_Amplitude", 0.05f);
  return m;
}

// Icons are drawn large enough for the ending's skin panel at full phone resolution.
constexpr int ICON_SIZE = 256;

// Blends `c` over the pixel with `cover` (0..1) of its area.
void Over(ImageIO::Image& img, int x, int y, const Color& c, float cover) {
  // Pixels outside the picture are skipped, so callers may pass rectangles that reach over the
  // edge.
  if (x < 0 || y < 0 || x >= img.width || y >= img.height || cover <= 0.0f) return;
  uint8_t* p = img.At(x, y);
  const float a = std::min(1.0f, cover * c.w), da = p[3] / 255.0f;
  // The picture stores colour not multiplied by alpha, so the mix is divided by the resulting
  // alpha. White at 0.45 over an empty pixel stays 255 with alpha 115; over opaque black it gives
  // 115 with alpha 255.
  const float out = a + da * (1.0f - a);
  for (int k = 0; k < 3; ++k) {
    const float src = c[k], dst = p[k] / 255.0f;
    const float v = out > 0.0f ? (src * a + dst * da * (1.0f - a)) / out : 0.0f;
    p[k] = static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
  }
  p[3] = static_cast<uint8_t>(std::clamp(out, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Share of the pixel inside `inside`, from 4 × 4 samples, so edges are smooth.
template <class F>
float Coverage(int x, int y, F inside) {
  // Samples lie at 1/8, 3/8, 5/8 and 7/8 of the pixel in both directions. A pixel half inside
  // gives 8 / 16 = 0.5.
  int n = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) n += inside(x + (i + 0.5f) / 4.0f, y + (j + 0.5f) / 4.0f) ? 1 : 0;
  return n / 16.0f;
}

// The jelly seen from the front: a disc in the skin colour with a darker rim and a gloss, and
// the parts' boxes on it.
ImageIO::Image Icon(const SkinSpec& s, const std::vector<MeshPtr>& meshes) {
  const int size = ICON_SIZE;
  // At 256 pixels this is 80. The centre lies at about (128, 149.3), and the lowered body leaves
  // room for tall parts: the party hat's tip, at height 0.9 + 0.8 = 1.7, lands about 13 pixels
  // from the top.
  const float unit = size * 30.0f / 96.0f;  // the body's radius 1
  ImageIO::Image img(size, size);
  // Picture space: the body's centre a twelfth of the picture below the middle.
  auto toPx = [&](float x, float y) {
    // y is subtracted because picture rows count downward while model y points up.
    return Vector2(size * 0.5f + x * unit, size * (0.5f + 1.0f / 12.0f) - y * unit);
  };
  const Color body = Hex(s.color);
  const Vector2 c = toPx(0, 0);
  auto within = [&](float r) {
    // r is copied because the returned lambda outlives the call that r belongs to; c lives until
    // Icon ends and can be held by reference.
    return [&, r](float px, float py) { return (px - c.x) * (px - c.x) + (py - c.y) * (py - c.y) <= r * r; };
  };
  // Scaling by 0.78 also lowers the alpha, and the added 0.22 brings it back to 1, so the rim is
  // darker but still opaque.
  const Color rim = body * 0.78f + Color(0, 0, 0, 0.22f);
  const Vector2 gloss = c + Vector2(-0.35f, -0.4f) * unit;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Order matters: the body covers the rim's disc up to 0.9 of the radius, leaving a band 8
      // pixels wide, and the gloss goes over both.
      Over(img, x, y, rim, Coverage(x, y, within(unit)));
      Over(img, x, y, body, Coverage(x, y, within(unit * 0.9f)));
      Over(img, x, y, Color(1, 1, 1, 0.45f), Coverage(x, y, [&](float px, float py) {
             const float dx = (px - gloss.x) / (unit * 0.32f), dy = (py - gloss.y) / (unit * 0.2f);
             return dx * dx + dy * dy <= 1.0f;
           }));
    }
  // meshes must run parallel to s.parts, with bounds already calculated. Each part is drawn as the
  // front rectangle of its bounds, so a cone also appears as a box; later parts cover earlier
  // ones.
  for (size_t i = 0; i < s.parts.size(); ++i) {
    const Bounds& b = meshes[i]->GetBounds();
    Vector3 lo = b.Min() + s.parts[i].offset, hi = b.Max() + s.parts[i].offset;
    // The corner with the highest y is the top one in the picture, hence lo.x with hi.y for the
    // top left.
    Vector2 a = toPx(lo.x, hi.y), z = toPx(hi.x, lo.y);
    const Color part = Hex(s.parts[i].color);
    // One pixel more on each side catches edges that cover a pixel partly; Coverage gives 0 where
    // nothing is covered.
    for (int y = static_cast<int>(a.y) - 1; y <= static_cast<int>(z.y) + 1; ++y)
      for (int x = static_cast<int>(a.x) - 1; x <= static_cast<int>(z.x) + 1; ++x)
        Over(img, x, y, part,
             Coverage(x, y, [&](float px, float py) { return px >= a.x && px <= z.x && py >= a.y && py <= z.y; }));
  }
  return img;
}

ImageIO::Image IconBack() {
  const int size = ICON_SIZE;
  ImageIO::Image img(size, size);
  // A radius of about 123 pixels leaves a margin of 5 on each side of the disc.
  const float r = size * 0.48f, m = size * 0.5f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      Over(img, x, y, Color(1, 1, 1, 200.0f / 255.0f),
           Coverage(x, y, [&](float px, float py) { return (px - m) * (px - m) + (py - m) * (py - m) <= r * r; }));
  return img;
}

std::vector<SkinSpec> Skins() {
  // The builders work around the part's own origin, mostly with the base at y = 0, and the offsets
  // in the list below put them on the body.
  auto crown = [](Mesh& m) {
    AddBox(m, {0, 0.06f, 0}, {0.7f, 0.12f, 0.7f});
    for (int i = 0; i < 5; ++i) {
      float a = 6.2831853f * i / 5;
      // The spikes start at 0.12, the top of the band, spread evenly on a circle of radius 0.3.
      AddCone(m, {std::cos(a) * 0.3f, 0.12f, std::sin(a) * 0.3f}, 0.08f, 0.22f, 6);
    }
  };
  auto ear = [](Mesh& m) { AddBox(m, {0, 0.35f, 0}, {0.18f, 0.7f, 0.08f}); };
  auto sprout = [](Mesh& m) {
    AddBox(m, {0, 0.15f, 0}, {0.05f, 0.3f, 0.05f});
    AddBox(m, {0.12f, 0.3f, 0}, {0.24f, 0.04f, 0.14f});
    AddBox(m, {-0.12f, 0.34f, 0}, {0.24f, 0.04f, 0.14f});
  };
  auto horn = [](Mesh& m) { AddCone(m, {0, 0, 0}, 0.12f, 0.45f, 8); };
  auto hat = [](Mesh& m) { AddCone(m, {0, 0, 0}, 0.3f, 0.8f, 12); };
  auto bobble = [](Mesh& m) { AddBox(m, {0, 0, 0}, {0.16f, 0.16f, 0.16f}); };
  auto bow = [](Mesh& m) {
    AddCone(m, {-0.16f, 0, 0}, 0.12f, 0.0001f, 3);
    AddBox(m, {-0.14f, 0, 0}, {0.26f, 0.2f, 0.06f});
    AddBox(m, {0.14f, 0, 0}, {0.26f, 0.2f, 0.06f});
    AddBox(m, {0, 0, 0.01f}, {0.08f, 0.08f, 0.08f});
  };
  // The body has radius 1 and the parts' origins lie slightly inside it, so no gap shows: an ear's
  // is about 0.91 from the centre. The bobble is the exception, at 1.72 on the hat's tip at 1.7.
  return {
      {1, "Mint", false, "#7FE0C0", 3.0f, {}},
      {2, "Royal", false, "#9C8CFF", 3.0f, {{"crown", {0, 0.92f, 0}, "#FFD34D", crown}}},
      {3,
       "Bunny",
       false,
       "#FFC2D9",
       4.0f,
       {{"ear", {-0.32f, 0.85f, 0}, "#FFE6EF", ear}, {"ear", {0.32f, 0.85f, 0}, "#FFE6EF", ear}}},
      {4, "Sprout", true, "#A8E063", 2.5f, {{"sprout", {0, 0.97f, 0}, "#3FA34D", sprout}}},
      {5,
       "Imp",
       false,
       "#FF7B6B",
       5.0f,
       {{"horn", {-0.38f, 0.82f, 0.1f}, "#FFF4E0", horn}, {"horn", {0.38f, 0.82f, 0.1f}, "#FFF4E0", horn}}},
      {6,
       "Party",
       true,
       "#6EC6FF",
       4.5f,
       {{"hat", {0, 0.9f, 0}, "#FF5FA2", hat},
        {"bobble", {0, 1.72f, 0}, "#FFFFFF", bobble},
        {"bow", {0, -0.1f, 0.98f}, "#FFD34D", bow}}},
  };
}

bool WriteText(const fs::path& path, const std::string& text) {
  // The text goes to a file beside the target and is then renamed over it, so an existing skin
  // file is not emptied while the new one is being written.
  fs::path tmp = path;
  tmp += ".tmp";
  {
    // The inner block closes the stream, and so writes out its buffer, before the rename.
    std::ofstream out(tmp, std::ios::binary);
    if (!(out << text)) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::puts(
        "Usage: gen_skins [ASSET_DIR]\nWrites the jelly skins (Skin/*.json, Skin/parts/*.gltf, Skin/icons/*.png).");
    return 0;
  }
  fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(WOBBLE_SOURCE_ASSETS);
  fs::path dir = root / "Skin";
  std::error_code ec;
  fs::create_directories(dir / "parts", ec);
  fs::create_directories(dir / "icons", ec);
  std::string error;
  if (!ImageIO::WritePng((dir / "icons" / "back.png").string(), IconBack(), error)) {
    std::fprintf(stderr, "gen_skins: %s\n", error.c_str());
    return 1;
  }
  for (const SkinSpec& s : Skins()) {
    // ordered_json keeps keys in the order they are set, so the lines below also fix the layout of
    // the file.
    nlohmann::ordered_json doc;
    doc["id"] = s.id;
    doc["name"] = s.name;
    doc["requireRV"] = s.requireRV;
    doc["material"] = MaterialJson::ToJson(SkinMaterial(s));
    // Made as an array from the start, so a skin without parts such as Mint gets an empty list and
    // not null.
    nlohmann::ordered_json parts = nlohmann::ordered_json::array();
    std::vector<MeshPtr> meshes;
    for (const PartSpec& p : s.parts) {
      auto mesh = std::make_shared<Mesh>();
      mesh->name = p.mesh;
      p.build(*mesh);
      // Icon reads these bounds later, so they must be worked out once the mesh is built.
      mesh->RecalculateBounds();
      meshes.push_back(mesh);
      GltfIO::Scene scene;
      GltfIO::Node node;
      node.name = p.mesh;
      node.mesh = mesh;
      scene.AddNode(node);
      std::string file = "parts/" + p.mesh + ".gltf";
      if (!GltfIO::Write((dir / file).string(), scene, GltfIO::BufferMode::EMBEDDED, error)) {
        std::fprintf(stderr, "gen_skins: %s\n", error.c_str());
        return 1;
      }
      Material pm(s.name + " " + p.mesh);
      pm.SetColor("_BaseColor", Hex(p.color));
      nlohmann::ordered_json part;
      // Paths in the JSON start at the asset root, as in "Skin/parts/ear.gltf", while the file
      // itself is written relative to dir, which already ends in Skin.
      part["mesh"] = "Skin/" + file;
      part["offset"] = {p.offset.x, p.offset.y, p.offset.z};
      part["material"] = MaterialJson::ToJson(pm);
      parts.push_back(part);
    }
    doc["parts"] = parts;
    char icon[64];
    std::snprintf(icon, sizeof icon, "icons/skin%02d.png", s.id);
    doc["icon"] = std::string("Skin/") + icon;
    doc["iconBack"] = "Skin/icons/back.png";
    if (!ImageIO::WritePng((dir / icon).string(), Icon(s, meshes), error)) {
      std::fprintf(stderr, "gen_skins: %s\n", error.c_str());
      return 1;
    }
    char name[32];
    std::snprintf(name, sizeof name, "skin%02d.json", s.id);
    // The JSON comes last, after the meshes and the icon it names, so a failure on one of those
    // does not leave a new skin file pointing at it.
    if (!WriteText(dir / name, doc.dump(2) + "\n")) {
      std::fprintf(stderr, "gen_skins: cannot write %s\n", (dir / name).string().c_str());
      return 1;
    }
  }
  std::printf("gen_skins: wrote %zu skins to %s\n", Skins().size(), dir.string().c_str());
  return 0;
}
