/*
 * Builds a signed-distance glyph atlas from a font file and measures text against it. Load has
 * FreeType draw each glyph's coverage, DistanceField turns that into edge distances with two
 * passes of Transform1D per seed set, and the results are packed into one byte atlas with metrics
 * stored in ems. Lines decodes UTF-8, then wraps words using Advance, which goes through Find and
 * its '?' fallback. Default keeps one shared font in a static slot beside a flag that stops
 * repeated attempts, and ResetDefault clears both.
 */
#include "platform/ui/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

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

// Large but finite: with real infinities the subtraction in Transform1D would give NaN where two
// unseeded pixels meet.
constexpr float FAR_AWAY = 1e20f;

// Squared distances along one row or column (lower envelope of parabolas).
void Transform1D(const float* f, int n, float* d, std::vector<int>& v, std::vector<float>& z) {
  // v holds the origins of the parabolas on the envelope and z their borders, so v needs n entries
  // and z n + 1. For f = {0, far, far} only the parabola at 0 matters over the row, and d becomes
  // {0, 1, 4}.
  int k = 0;
  v[0] = 0;
  z[0] = -FAR_AWAY;
  z[1] = FAR_AWAY;
  for (int q = 1; q < n; ++q) {
    float s = ((f[q] + q * q) - (f[v[k]] + v[k] * v[k])) / (2.0f * q - 2.0f * v[k]);
    // A new parabola that crosses before the last one starts hides it, so that one is popped. The
    // divisor is at least 2, which keeps s above -FAR_AWAY, so k stops at 0.
    while (s <= z[k]) {
      --k;
      s = ((f[q] + q * q) - (f[v[k]] + v[k] * v[k])) / (2.0f * q - 2.0f * v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = FAR_AWAY;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    // f is still read for later q, so d must be a separate buffer.
    d[q] = (q - v[k]) * (q - v[k]) + f[v[k]];
  }
}

// Squared distance of every pixel to the nearest pixel where `seed` holds.
std::vector<float> SquaredDistances(const std::vector<bool>& seed, int w, int h) {
  std::vector<float> grid(seed.size());
  for (size_t i = 0; i < seed.size(); ++i) grid[i] = seed[i] ? 0.0f : FAR_AWAY;
  const int n = std::max(w, h);
  std::vector<float> f(n), d(n), z(n + 1);
  std::vector<int> v(n);
  // Columns first, then rows over their result: a seed 3 across and 4 down gives 16 after the
  // first pass and 9 + 16 = 25 after the second.
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) f[y] = grid[y * w + x];
    Transform1D(f.data(), h, d.data(), v, z);
    for (int y = 0; y < h; ++y) grid[y * w + x] = d[y];
  }
  for (int y = 0; y < h; ++y) {
    Transform1D(grid.data() + static_cast<size_t>(y) * w, w, d.data(), v, z);
    std::copy_n(d.data(), w, grid.data() + static_cast<size_t>(y) * w);
  }
  return grid;
}

// 128 on the edge, higher inside, SPREAD pixels to either end of the byte range.
std::vector<uint8_t> DistanceField(const std::vector<float>& coverage, int w, int h) {
  std::vector<bool> inside(coverage.size()), outside(coverage.size());
  for (size_t i = 0; i < coverage.size(); ++i) {
    inside[i] = coverage[i] >= 0.5f;
    outside[i] = !inside[i];
  }
  // Two transforms are needed because each is zero on its own seeds: inside pixels measure to the
  // outside set and outside pixels to the inside set. The half pixel moves the zero from pixel
  // centres to the edge between them.
  const std::vector<float> toInside = SquaredDistances(inside, w, h);
  const std::vector<float> toOutside = SquaredDistances(outside, w, h);
  std::vector<uint8_t> out(coverage.size());
  for (size_t i = 0; i < coverage.size(); ++i) {
    // Pixels on the edge take their distance from their coverage, the rest from the transform.
    float dist = inside[i] ? std::sqrt(toOutside[i]) - 0.5f : 0.5f - std::sqrt(toInside[i]);
    if (coverage[i] > 0.0f && coverage[i] < 1.0f && std::abs(dist) <= 1.0f) dist = coverage[i] - 0.5f;
    // One pixel is 12.8 steps, so 1.5 pixels inside gives 147.2, stored as 147. Ten pixels inside
    // reaches 256, which the clamp holds at 255.
    const float v = 128.0f + dist * 128.0f / Font::SPREAD;
    out[i] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
  }
  return out;
}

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
    // A multi-byte sequence must fit in the remaining bytes. For a single byte the bound is one
    // wider, so the last character of the string passes.
    if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) {
      // A stray byte shows as a replacement rather than swallowing what follows.
      out.push_back('?');
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte. E2 80 A6 starts as 2, becomes 0x80, then
    // 0x2026.
    uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c >> 6) != 2) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out.push_back('?');
      // Only the lead byte is skipped, so C3 41 decodes to '?' and then 'A'.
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
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(lib);
    if (error) *error = "cannot read the font " + path;
    return nullptr;
  }
  FT_Set_Pixel_Sizes(face, 0, PIXEL_SIZE);
  std::unique_ptr<Font> font(new Font());
  const float px = static_cast<float>(PIXEL_SIZE);
  // FreeType metrics are in 1/64 pixel; the second division turns pixels into ems. 3840 is 60
  // pixels, or 0.9375 em.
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
    // Index 0 means the font lacks the character. It gets no entry, and Find later answers with
    // '?'.
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
    // A glyph without an outline, such as a space, keeps zero size and only its advance.
    Pending p{cp, 0, 0, 0, 0, static_cast<float>(face->glyph->advance.x) / 64.0f / px, {}};
    // FreeType draws the coverage; the distances come from a Euclidean distance transform,
    // which takes a fraction of the time of FreeType's own distance renderers.
    if (face->glyph->outline.n_points > 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bm = face->glyph->bitmap;
      // The border gives the distances room to fall to 0 outside the shape.
      p.w = static_cast<int>(bm.width) + 2 * SPREAD;
      p.h = static_cast<int>(bm.rows) + 2 * SPREAD;
      p.left = face->glyph->bitmap_left - SPREAD;
      p.top = face->glyph->bitmap_top + SPREAD;
      std::vector<float> coverage(static_cast<size_t>(p.w) * p.h, 0.0f);
      for (unsigned y = 0; y < bm.rows; ++y)
        for (unsigned x = 0; x < bm.width; ++x)
          coverage[(y + SPREAD) * p.w + x + SPREAD] = bm.buffer[static_cast<ptrdiff_t>(y) * bm.pitch + x] / 255.0f;
      p.pixels = DistanceField(coverage, p.w, p.h);
    }
    pending.push_back(std::move(p));
  }
  // The pixels were copied into pending, so FreeType can go before packing.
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
  // The height is the smallest power of two that fits: with y = 1 and a shelf of 84, 86 rows are
  // needed and 128 are taken.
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
    // top is the upper edge above the baseline, so top - h is the lower one: 56 - 66 = -10 pixels,
    // or -0.15625 em.
    g.offset = Vector2(static_cast<float>(p.left), static_cast<float>(p.top - p.h)) / px;
    g.uvMin = Vector2(static_cast<float>(gx) / ATLAS_WIDTH, static_cast<float>(gy) / height);
    g.uvMax = Vector2(static_cast<float>(gx + p.w) / ATLAS_WIDTH, static_cast<float>(gy + p.h) / height);
    font->glyphs_[p.cp] = g;
  }
  return font;
}

Font* Font::Default() {
  if (!DefaultSlot() && !g_defaultTried) {
    // Set before loading, so a missing font is not read and logged again on each call.
    g_defaultTried = true;
    std::string error;
    DefaultSlot() = Load(Assets::Root() + "/" + DEFAULT_FONT, &error);
    if (!DefaultSlot()) Log::Error("UI: no font: " + error);
  }
  return DefaultSlot().get();
}

// Pointers handed out by Default dangle after this; the next Default call loads again.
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
        // With a wrap width of 100, "aa" at 40 and " bb" at 70 exceed it; a space of 10 comes off
        // and "bb" starts the next line at 60.
        w -= Advance(cps[i]) * size;
        ++i;
      }
      lines.emplace_back();
    }
    // Fetched again because emplace_back may have moved the lines and left the earlier reference
    // dangling.
    Line& target = lines.back();
    target.codepoints.insert(target.codepoints.end(), cps.begin() + i, cps.begin() + end);
    target.width += w;
    i = end;
  }
  return lines;
}
