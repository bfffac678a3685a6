/*
 * Turns the active widget trees into one list of vertices, indices and batches in painting order.
 * Build takes the canvases in draw order and walks each tree, parents before children, while
 * Builder appends the shapes of each widget and joins neighbours that share the same drawing
 * state. Sprite sizes and borders come from an index read at first use and kept in static maps
 * until Reset. Those maps have no lock, so the code expects one thread at a time.
 */
#include "platform/ui/UiDrawList.h"

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/assets/Assets.h"
#include "platform/assets/ImageIO.h"
#include "platform/base/Log.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Font.h"
#include "platform/ui/UiModelView.h"
#include "platform/ui/UiTexture.h"
#include "platform/ui/Widgets.h"

namespace {
std::map<std::string, UiSpriteInfo>& Sheet() {
  static std::map<std::string, UiSpriteInfo> sheet;
  return sheet;
}
bool g_sheetRead = false;
// Names of pictures that failed to load, so that Find neither reads nor logs them again before
// Reset.
std::set<std::string>& BadPictures() {
  static std::set<std::string> bad;
  return bad;
}

void ReadSheet() {
  // Set before reading, so a missing or broken index is tried and logged once and not for every
  // sprite.
  g_sheetRead = true;
  const std::string path = Assets::Root() + "/UI/Sprites/sprites.json";
  std::ifstream in(path);
  // With exceptions off, a missing file and bad JSON both give a value that is not an object, and
  // the check below catches both.
  auto doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object()) {
    Log::Error("UI: " + path + ": no sprite index; sprites draw as plain rectangles");
    return;
  }
  for (auto& [name, v] : doc.items()) {
    const auto size = v.value("size", nlohmann::json::array());
    const auto border = v.value("border", nlohmann::json::array());
    if (size.size() != 2 || border.size() != 4 || !size[0].is_number() || !size[1].is_number()) {
      Log::Error("UI: " + path + ": sprite '" + name + "' needs a size and a border");
      continue;
    }
    UiSpriteInfo info;
    info.size = Vector2(size[0].get<float>(), size[1].get<float>());
    // The order is left, bottom, right, top, as AddImage uses them. An entry that is not a number
    // counts as 0.
    for (int i = 0; i < 4; ++i) info.border[i] = border[i].is_number() ? border[i].get<float>() : 0.0f;
    Sheet()[name] = info;
  }
}

// Appends shapes to the list during one canvas's walk. Vertices are stored already moved into
// canvas units, which is why widgets with different matrices can share a batch.
struct Builder {
  UiDrawList& list;
  glm::mat3 offset{1.0f};  // world canvases: their projected place

  // Joins the last batch alone, since joining an earlier one would change what paints over what:
  // sprites A, B, A make three batches. The returned reference holds until another batch is added.
  UiDrawList::Batch& BatchFor(const UiDrawList::Batch& want) {
    if (!list.batches.empty()) {
      auto& b = list.batches.back();
      if (b.kind == want.kind && b.sprite == want.sprite && b.texture == want.texture && b.clipped == want.clipped &&
          (!b.clipped || (b.clip.min == want.clip.min && b.clip.size == want.clip.size)) &&
          b.distanceUnits == want.distanceUnits && b.outlineWidth == want.outlineWidth &&
          b.outlineColor == want.outlineColor)
        return b;
    }
    list.batches.push_back(want);
    // A batch is a run of indices from here on, so its shapes must be appended before the next
    // batch opens.
    list.batches.back().first = static_cast<uint32_t>(list.indices.size());
    list.batches.back().count = 0;
    return list.batches.back();
  }

  // A quad from local corners (bottom-left, top-right) and their uvs (v down).
  void Quad(UiDrawList::Batch& b, const glm::mat3& m, Vector2 p0, Vector2 p1, Vector2 uv0, Vector2 uv1, Color c) {
    const uint32_t base = static_cast<uint32_t>(list.vertices.size());
    const Vector2 pts[4] = {p0, {p1.x, p0.y}, p1, {p0.x, p1.y}};
    // Texture v runs down while y runs up, so the bottom corners take the larger v.
    const Vector2 uvs[4] = {{uv0.x, uv1.y}, {uv1.x, uv1.y}, {uv1.x, uv0.y}, {uv0.x, uv0.y}};
    for (int i = 0; i < 4; ++i) list.vertices.push_back({Vector2(offset * m * glm::vec3(pts[i], 1.0f)), uvs[i], c});
    // Two triangles share the diagonal from bottom-left to top-right.
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) list.indices.push_back(base + i);
    b.count += 6;
  }

  void Triangle(UiDrawList::Batch& b, const glm::mat3& m, const Vector2 p[3], const Vector2 uv[3], Color c) {
    const uint32_t base = static_cast<uint32_t>(list.vertices.size());
    for (int i = 0; i < 3; ++i) list.vertices.push_back({Vector2(offset * m * glm::vec3(p[i], 1.0f)), uv[i], c});
    for (uint32_t i : {0u, 1u, 2u}) list.indices.push_back(base + i);
    b.count += 3;
  }

  void AddImage(Image* img, RectTransform* rect, Color color, const UiDrawList::Batch& proto) {
    UiDrawList::Batch want = proto;
    want.kind = UiDrawList::Batch::Kind::Image;
    const UiSpriteInfo* info = img->Sprite().empty() ? nullptr : UiSprites::Find(img->Sprite());
    // An unknown sprite becomes the empty name, so it draws as a plain rectangle and can share a
    // batch with images that have no sprite.
    want.sprite = info ? img->Sprite() : "";
    UiDrawList::Batch& b = BatchFor(want);
    const glm::mat3 m = rect->ToCanvas();
    const UiRect r = rect->LocalRect();
    const Vector2 lo = r.min, hi = r.Max();
    if (img->GetType() == Image::Type::Sliced && info) {
      // Borders keep their size; a rectangle too small for them shrinks them in proportion.
      Vector4 bd = info->border;
      // Borders of 30 and 50 in a rectangle 40 wide get the factor 0.5 and become 15 and 25,
      // leaving no middle column.
      const float sx = bd.x + bd.z > r.size.x ? r.size.x / (bd.x + bd.z) : 1.0f;
      const float sy = bd.y + bd.w > r.size.y ? r.size.y / (bd.y + bd.w) : 1.0f;
      const float xs[4] = {lo.x, lo.x + bd.x * sx, hi.x - bd.z * sx, hi.x};
      const float ys[4] = {lo.y, lo.y + bd.y * sy, hi.y - bd.w * sy, hi.y};
      const float us[4] = {0.0f, bd.x / info->size.x, 1.0f - bd.z / info->size.x, 1.0f};
      // The values fall as y rises: a bottom border of 20 in a sprite 100 high ends at v 0.8. The
      // uvs use the unshrunk borders, so a squeezed border still shows its whole part of the
      // picture.
      const float vs[4] = {1.0f, 1.0f - bd.y / info->size.y, bd.w / info->size.y, 0.0f};
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
          if (xs[i + 1] > xs[i] && ys[j + 1] > ys[j])
            Quad(b, m, {xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, {us[i], vs[j + 1]}, {us[i + 1], vs[j]}, color);
      return;
    }
    if (img->GetType() == Image::Type::Filled) {
      const float f = img->FillAmount();
      if (f <= 0.0f) return;
      if (img->GetFillMethod() == Image::FillMethod::Horizontal) {
        const bool fromRight = img->FillOrigin() == 1;
        const float x0 = fromRight ? hi.x - r.size.x * f : lo.x, x1 = fromRight ? hi.x : lo.x + r.size.x * f;
        // The uvs are cut along with the rectangle, so the picture is uncovered and not squeezed.
        // A fill of 0.25 shows u 0..0.25 from the left, or 0.75..1 from the right.
        const float u0 = (x0 - lo.x) / r.size.x, u1 = (x1 - lo.x) / r.size.x;
        Quad(b, m, {x0, lo.y}, {x1, hi.y}, {u0, 0.0f}, {u1, 1.0f}, color);
        return;
      }
      if (img->GetFillMethod() == Image::FillMethod::Vertical) {
        const bool fromTop = img->FillOrigin() == 1;
        const float y0 = fromTop ? hi.y - r.size.y * f : lo.y, y1 = fromTop ? hi.y : lo.y + r.size.y * f;
        // The top edge gives the smaller v: a fill of 0.25 from the bottom shows v 0.75..1.
        const float v0 = 1.0f - (y1 - lo.y) / r.size.y, v1 = 1.0f - (y0 - lo.y) / r.size.y;
        Quad(b, m, {lo.x, y0}, {hi.x, y1}, {0.0f, v0}, {1.0f, v1}, color);
        return;
      }
      // Radial: a fan from the centre, starting at the origin's side and turning by the fill.
      const Vector2 c = (lo + hi) * 0.5f, half = r.size * 0.5f;
      const float startDeg[4] = {-90.0f, 0.0f, 90.0f, 180.0f};
      // The double remainder brings any origin into 0..3, so -1 becomes 3. The sides are bottom,
      // right, top and left in that order.
      const float start = startDeg[((img->FillOrigin() % 4) + 4) % 4];
      // Angles grow counterclockwise with y up, so a clockwise fill sweeps through negative
      // degrees.
      const float sweep = (img->FillClockwise() ? -360.0f : 360.0f) * f;
      // One slice covers at most 5 degrees: a fill of 0.25 sweeps 90 degrees in 18 slices.
      const int steps = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / 5.0f)));
      // Finds where a ray from the centre meets the rectangle's edge, by stretching the direction
      // until the nearer side is reached. With half sizes 100 and 50, 0 degrees gives length 100
      // and 90 degrees gives 50. The small floor avoids dividing by zero in a flat rectangle.
      auto edge = [&](float deg) {
        const float a = glm::radians(deg);
        Vector2 d(std::cos(a), std::sin(a));
        const float k =
            1.0f / std::max(std::abs(d.x) / std::max(half.x, 1e-6f), std::abs(d.y) / std::max(half.y, 1e-6f));
        return c + d * k;
      };
      auto uvOf = [&](Vector2 p) { return Vector2((p.x - lo.x) / r.size.x, 1.0f - (p.y - lo.y) / r.size.y); };
      for (int i = 0; i < steps; ++i) {
        const Vector2 p[3] = {c, edge(start + sweep * i / steps), edge(start + sweep * (i + 1) / steps)};
        const Vector2 uv[3] = {uvOf(p[0]), uvOf(p[1]), uvOf(p[2])};
        Triangle(b, m, p, uv, color);
      }
      return;
    }
    Quad(b, m, lo, hi, {0.0f, 0.0f}, {1.0f, 1.0f}, color);
  }

  void AddRawImage(RawImage* img, RectTransform* rect, Color color, const UiDrawList::Batch& proto) {
    const std::shared_ptr<UiTexture>& texture = img->Texture();
    if (!texture) return;
    // Refresh comes before the empty test because it may be what fills the texture.
    if (texture->refresh) texture->refresh(*texture);
    if (texture->Empty()) return;
    UiDrawList::Batch want = proto;
    want.kind = UiDrawList::Batch::Kind::Image;
    want.texture = texture;
    const UiRect r = rect->LocalRect();
    Quad(BatchFor(want), rect->ToCanvas(), r.min, r.Max(), {0.0f, 0.0f}, {1.0f, 1.0f}, color);
  }

  void AddText(Text* text, RectTransform* rect, Color color, float alpha, const UiDrawList::Batch& proto) {
    Font* font = Font::Default();
    if (!font || text->GetText().empty()) return;
    const float size = static_cast<float>(text->FontSize());
    UiDrawList::Batch want = proto;
    want.kind = UiDrawList::Batch::Kind::Text;
    // An atlas value of 0..1 spans twice the spread either side of the edge.
    want.distanceUnits = 2.0f * font->SpreadEm() * size;
    // The atlas holds distances only as far as its spread: an outline cannot be wider.
    want.outlineWidth = std::min(text->OutlineWidth(), font->SpreadEm() * size * 0.9f);
    want.outlineColor = text->OutlineColor();
    // The outline takes the alpha of the groups but not that of the text's own colour, so an
    // outline can show around transparent letters.
    want.outlineColor.w *= alpha;
    UiDrawList::Batch& b = BatchFor(want);
    const glm::mat3 m = rect->ToCanvas();
    const UiRect r = rect->LocalRect();
    // A width of 0 is passed when the text does not wrap.
    const auto lines = font->Lines(text->GetText(), size, text->Wrap() ? r.size.x : 0.0f);
    const float lineH = font->LineHeight() * size;
    const float block = lineH * lines.size();
    float top = r.Max().y;
    // Lines are laid downward from the top, so the alignment just moves the top. A block taller
    // than the rectangle spills equally above and below.
    if (text->GetVAlign() == Text::VAlign::Middle) top = r.Center().y + block * 0.5f;
    if (text->GetVAlign() == Text::VAlign::Bottom) top = r.min.y + block;
    // The line box holds ascender and descender; the leading is shared above and below.
    const float pad = (lineH - (font->Ascender() - font->Descender()) * size) * 0.5f;
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto& line = lines[i];
      const float baseline = top - pad - font->Ascender() * size - lineH * i;
      float x = r.min.x;
      if (text->GetHAlign() == Text::HAlign::Center) x = r.Center().x - line.width * 0.5f;
      if (text->GetHAlign() == Text::HAlign::Right) x = r.Max().x - line.width;
      for (uint32_t cp : line.codepoints) {
        const Font::Glyph* g = font->Find(cp);
        // A character without a glyph takes no room either.
        if (!g) continue;
        // A glyph with no width, such as a space, draws nothing but still advances x below.
        if (g->size.x > 0.0f) {
          const Vector2 p0 = Vector2(x, baseline) + g->offset * size;
          Quad(b, m, p0, p0 + g->size * size, g->uvMin, g->uvMax, color);
        }
        x += g->advance * size;
      }
    }
  }

  // A model view's place in the order, unless its rectangle is wholly clipped or off the canvas.
  void AddModel(UiModelView* view, RectTransform* rect, float alpha, const UiDrawList::Batch& proto) {
    UiRect r = rect->CanvasRect();
    // The offset is a pure move, so moving the corner is enough and the size stays.
    r.min = Vector2(offset * glm::vec3(r.min, 1.0f));
    if (r.size.x <= 0.0f || r.size.y <= 0.0f || !r.Overlaps(UiRect{Vector2(0.0f), list.canvasSize})) return;
    if (proto.clipped && !r.Overlaps(proto.clip)) return;
    UiDrawList::Batch b = proto;
    b.kind = UiDrawList::Batch::Kind::Model;
    b.model = view;
    b.rect = r;
    b.alpha = alpha;
    b.first = static_cast<uint32_t>(list.indices.size());
    b.count = 0;
    // Added directly and not through BatchFor, so two views never share a batch, and shapes that
    // follow open a new one because the kind differs.
    list.batches.push_back(b);
  }

  // Adds the widget's own graphics first and then its children, so children paint over their
  // parent. An inactive object, or one without a RectTransform, drops its whole subtree.
  void Walk(GameObject* go, float parentAlpha) {
    if (!go->ActiveInHierarchy()) return;
    auto* rect = go->GetComponent<RectTransform>();
    if (!rect) return;
    float alpha = parentAlpha;
    // Group alphas multiply down the tree: 0.5 inside 0.5 gives 0.25. At zero the subtree is
    // skipped, models included.
    for (auto* g : go->GetComponents<CanvasGroup>())
      if (g->Enabled()) alpha *= g->Alpha();
    if (alpha <= 0.0f) return;
    UiDrawList::Batch proto;
    UiRect clip;
    if (!Ui::ClipRect(go, clip)) return;
    // A clip 1e8 units wide or more counts as no clip, which lets such widgets share batches
    // without comparing rectangles.
    if (clip.size.x < 1e8f) {
      proto.clipped = true;
      // The clip must move with the canvas, as the vertices do, or it would cut in the wrong
      // place.
      clip.min = Vector2(offset * glm::vec3(clip.min, 1.0f));
      proto.clip = clip;
    }
    for (auto* img : go->GetComponents<Image>())
      if (img->Enabled()) {
        Color c = img->GetColor();
        c.w *= alpha;
        if (c.w > 0.0f) AddImage(img, rect, c, proto);
      }
    for (auto* raw : go->GetComponents<RawImage>())
      if (raw->Enabled()) {
        Color c = raw->GetColor();
        c.w *= alpha;
        if (c.w > 0.0f) AddRawImage(raw, rect, c, proto);
      }
    for (auto* text : go->GetComponents<Text>())
      if (text->Enabled()) {
        Color c = text->GetColor();
        c.w *= alpha;
        // Text with a transparent fill is still added for its outline, which does not use the
        // fill's alpha.
        if (c.w > 0.0f || text->OutlineWidth() > 0.0f) AddText(text, rect, c, alpha, proto);
      }
    for (auto* view : go->GetComponents<UiModelView>())
      if (view->Enabled()) AddModel(view, rect, alpha, proto);
    for (auto& child : go->GetTransform()->ChildObjects())
      if (!child->IsDestroyed()) Walk(child.get(), alpha);
  }
};
}  // namespace

namespace UiSprites {
// Tells a path to a PNG from a name in the sprite index: "Art/a.png" is a picture, while "a.png"
// has no slash and is not.
bool IsPicture(const std::string& name) {
  return name.find('/') != std::string::npos && name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
}

// "Art/a.png" is taken from the asset root and "button" becomes UI/Sprites/button.png below it. A
// key that IsSafeKey refuses gives an empty path, which callers must check.
std::string FilePath(const std::string& name) {
  if (!Assets::IsSafeKey(name)) return "";
  return IsPicture(name) ? Assets::Root() + "/" + name : Assets::Root() + "/UI/Sprites/" + name + ".png";
}

// The pointer stays valid while other sprites are added, because map entries do not move, but
// Reset ends it. A name that is neither in the index nor a picture gives nullptr without a log
// line.
const UiSpriteInfo* Find(const std::string& name) {
  if (!g_sheetRead) ReadSheet();
  auto it = Sheet().find(name);
  if (it != Sheet().end()) return &it->second;
  if (!IsPicture(name) || BadPictures().count(name)) return nullptr;
  // A picture of the content is read once for its size; one that cannot be read is named once.
  ImageIO::Image img;
  std::string error;
  const std::string path = FilePath(name);
  if (path.empty() || !ImageIO::ReadPng(path, img, error)) {
    Log::Error("UI: sprite '" + name + "': " + (path.empty() ? "leaves the asset folder" : error));
    BadPictures().insert(name);
    return nullptr;
  }
  UiSpriteInfo info;
  info.size = Vector2(static_cast<float>(img.width), static_cast<float>(img.height));
  return &(Sheet()[name] = info);
}
// Clearing the flag as well makes the next Find read the index again, and failed pictures get
// another try.
void Reset() {
  Sheet().clear();
  BadPictures().clear();
  g_sheetRead = false;
}
}  // namespace UiSprites

// The callback turns a world position into canvas units and returns false when the point has no
// place there.
UiDrawList UiDrawList::Build(const Vector2& screenPixels,
                             const std::function<bool(const Vector3&, Vector2&)>& project) {
  UiDrawList list;
  list.canvasSize = Canvas::ReferenceSizeFor(screenPixels);
  for (Canvas* canvas : Canvas::AllInDrawOrder()) {
    GameObject* go = canvas->GetGameObject();
    // A screen canvas that has a parent is left to the walk of the canvas above it; starting here
    // too would draw it twice.
    if (!canvas->IsActiveAndEnabled() || (go->GetTransform()->Parent() && canvas->IsScreenSpace())) continue;
    Builder b{list};
    if (!canvas->IsScreenSpace()) {
      Vector2 at;
      // Without a callback, or when it refuses the point, a world canvas is left out of the list.
      if (!project || !project(go->GetTransform()->Position(), at)) continue;
      b.offset[2] = glm::vec3(at, 1.0f);
    }
    b.Walk(go, 1.0f);
  }
  return list;
}
