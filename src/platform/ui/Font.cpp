#include "platform/ui/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>

#include "platform/assets/Assets.h"
#include "platform/base/Log.h"

namespace {
constexpr int ATLAS_WIDTH = 1024;
constexpr const char* DEFAULT_FONT = "fonts/Display-Bold.ttf";

std::unique_ptr<Font>& DefaultSlot() {
  static std::unique_ptr<Font> font;
  return font;
}
bool g_defaultTried = false;

// The glyphs the screens can show: printable ASCII and Latin-1.
std::vector<uint32_t> Repertoire() {
  std::vector<uint32_t> cps;
  for (uint32_t c = 32; c < 127; ++c) cps.push_back(c);
  for (uint32_t c = 160; c < 256; ++c) cps.push_back(c);
  cps.push_back(0x2026);  // ellipsis
  cps.push_back(0x2022);  // bullet
  return cps;
}
}  // namespace

std::vector<uint32_t> Font::DecodeUtf8(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) {
      // A stray byte shows as a replacement rather than swallowing what follows.
      out.push_back('?');
      ++i;
      continue;
    }
    uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c >> 6) != 2) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out.push_back('?');
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

std::unique_ptr<Font> Font::Load(const std::string& path, std::string* error) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    if (error) *error = "FreeType does not start";
    return nullptr;
  }
  FT_Int spread = SPREAD;
  FT_Property_Set(lib, "sdf", "spread", &spread);
  FT_Property_Set(lib, "bsdf", "spread", &spread);
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(lib);
    if (error) *error = "cannot read the font " + path;
    return nullptr;
  }
  FT_Set_Pixel_Sizes(face, 0, PIXEL_SIZE);
  std::unique_ptr<Font> font(new Font());
  const float px = static_cast<float>(PIXEL_SIZE);
  font->ascender_ = static_cast<float>(face->size->metrics.ascender) / 64.0f / px;
  font->descender_ = static_cast<float>(face->size->metrics.descender) / 64.0f / px;
  font->lineHeight_ = static_cast<float>(face->size->metrics.height) / 64.0f / px;

  struct Pending {
    uint32_t cp;
    int w, h, left, top;
    float advance;
    std::vector<uint8_t> pixels;
  };
  std::vector<Pending> pending;
  for (uint32_t cp : Repertoire()) {
    FT_UInt index = FT_Get_Char_Index(face, cp);
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
    Pending p{cp, 0, 0, 0, 0, static_cast<float>(face->glyph->advance.x) / 64.0f / px, {}};
    if (face->glyph->outline.n_points > 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_SDF) == 0) {
      const FT_Bitmap& bm = face->glyph->bitmap;
      p.w = static_cast<int>(bm.width);
      p.h = static_cast<int>(bm.rows);
      p.left = face->glyph->bitmap_left;
      p.top = face->glyph->bitmap_top;
      p.pixels.resize(static_cast<size_t>(p.w) * p.h);
      for (int y = 0; y < p.h; ++y)
        std::copy_n(bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch, p.w,
                    p.pixels.data() + static_cast<size_t>(y) * p.w);
    }
    pending.push_back(std::move(p));
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  // Shelves, tallest glyphs first, one pixel apart.
  std::vector<size_t> order(pending.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return pending[a].h > pending[b].h; });
  std::vector<std::pair<int, int>> at(pending.size());
  int x = 1, y = 1, shelf = 0;
  for (size_t i : order) {
    const Pending& p = pending[i];
    if (x + p.w + 1 > ATLAS_WIDTH) {
      x = 1;
      y += shelf + 1;
      shelf = 0;
    }
    at[i] = {x, y};
    x += p.w + 1;
    shelf = std::max(shelf, p.h);
  }
  int height = 1;
  while (height < y + shelf + 1) height *= 2;
  font->atlasWidth_ = ATLAS_WIDTH;
  font->atlasHeight_ = height;
  font->atlas_.assign(static_cast<size_t>(ATLAS_WIDTH) * height, 0);
  for (size_t i = 0; i < pending.size(); ++i) {
    const Pending& p = pending[i];
    auto [gx, gy] = at[i];
    for (int row = 0; row < p.h; ++row)
      std::copy_n(p.pixels.data() + static_cast<size_t>(row) * p.w, p.w,
                  font->atlas_.data() + static_cast<size_t>(gy + row) * ATLAS_WIDTH + gx);
    Glyph g;
    g.advance = p.advance;
    g.size = Vector2(p.w, p.h) / px;
    g.offset = Vector2(static_cast<float>(p.left), static_cast<float>(p.top - p.h)) / px;
    g.uvMin = Vector2(static_cast<float>(gx) / ATLAS_WIDTH, static_cast<float>(gy) / height);
    g.uvMax = Vector2(static_cast<float>(gx + p.w) / ATLAS_WIDTH, static_cast<float>(gy + p.h) / height);
    font->glyphs_[p.cp] = g;
  }
  return font;
}

Font* Font::Default() {
  if (!DefaultSlot() && !g_defaultTried) {
    g_defaultTried = true;
    std::string error;
    DefaultSlot() = Load(Assets::Root() + "/" + DEFAULT_FONT, &error);
    if (!DefaultSlot()) Log::Error("UI: no font: " + error);
  }
  return DefaultSlot().get();
}

void Font::ResetDefault() {
  DefaultSlot().reset();
  g_defaultTried = false;
}

const Font::Glyph* Font::Find(uint32_t cp) const {
  auto it = glyphs_.find(cp);
  if (it == glyphs_.end()) it = glyphs_.find('?');
  return it == glyphs_.end() ? nullptr : &it->second;
}

float Font::Advance(uint32_t cp) const {
  const Glyph* g = Find(cp);
  return g ? g->advance : 0.0f;
}

std::vector<Font::Line> Font::Lines(const std::string& utf8, float size, float wrapWidth) const {
  std::vector<Line> lines(1);
  const std::vector<uint32_t> cps = DecodeUtf8(utf8);
  size_t i = 0;
  while (i < cps.size()) {
    if (cps[i] == '\n') {
      lines.emplace_back();
      ++i;
      continue;
    }
    // One word with the spaces before it.
    size_t end = i;
    while (end < cps.size() && cps[end] == ' ') ++end;
    while (end < cps.size() && cps[end] != ' ' && cps[end] != '\n') ++end;
    float w = 0.0f;
    for (size_t k = i; k < end; ++k) w += Advance(cps[k]) * size;
    Line& line = lines.back();
    if (wrapWidth > 0.0f && !line.codepoints.empty() && line.width + w > wrapWidth) {
      // The word starts the next line, without its leading spaces.
      while (i < end && cps[i] == ' ') {
        w -= Advance(cps[i]) * size;
        ++i;
      }
      lines.emplace_back();
    }
    Line& target = lines.back();
    target.codepoints.insert(target.codepoints.end(), cps.begin() + i, cps.begin() + end);
    target.width += w;
    i = end;
  }
  return lines;
}
