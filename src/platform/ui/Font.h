#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/Math.h"

// A font turned into a signed-distance glyph atlas with FreeType, so text stays sharp at every
// size and can wear an outline. Metrics are in ems (multiply by the font size for canvas units);
// it needs no GL, so text is measured headless too.
class Font {
 public:
  static constexpr int PIXEL_SIZE = 64;  // atlas glyph size
  static constexpr int SPREAD = 10;      // pixels of distance on each side of an edge

  struct Glyph {
    Vector2 uvMin{0.0f}, uvMax{0.0f};  // in the atlas, v down
    Vector2 offset{0.0f};              // bottom-left of the quad from the pen on the baseline
    Vector2 size{0.0f};
    float advance = 0.0f;
  };
  struct Line {
    std::vector<uint32_t> codepoints;
    float width = 0.0f;  // canvas units at the size asked for
  };

  // Nullptr, with the reason in `error`, for a file FreeType cannot read.
  static std::unique_ptr<Font> Load(const std::string& path, std::string* error);
  // The game's font, from the asset root; loaded once, nullptr (logged once) when missing.
  static Font* Default();
  static void ResetDefault();

  const Glyph* Find(uint32_t codepoint) const;
  float Ascender() const { return ascender_; }
  float Descender() const { return descender_; }  // negative
  float LineHeight() const { return lineHeight_; }
  // Distance that the atlas's full range covers, in ems: an outline cannot be wider.
  float SpreadEm() const { return static_cast<float>(SPREAD) / PIXEL_SIZE; }
  float Advance(uint32_t codepoint) const;
  // Splits at line breaks and, when wrapWidth > 0, between words to fit it.
  std::vector<Line> Lines(const std::string& utf8, float size, float wrapWidth) const;

  int AtlasWidth() const { return atlasWidth_; }
  int AtlasHeight() const { return atlasHeight_; }
  const std::vector<uint8_t>& Atlas() const { return atlas_; }  // one byte a pixel, rows top first

  static std::vector<uint32_t> DecodeUtf8(const std::string& s);

 private:
  Font() = default;
  std::unordered_map<uint32_t, Glyph> glyphs_;
  float ascender_ = 0.8f, descender_ = -0.2f, lineHeight_ = 1.2f;
  int atlasWidth_ = 0, atlasHeight_ = 0;
  std::vector<uint8_t> atlas_;
};
