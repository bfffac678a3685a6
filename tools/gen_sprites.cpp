// Draws the interface sprites from signed-distance shapes: white shapes with soft edges, tinted
// by the widgets that show them. Panels (radius 60, soft drop shadow), buttons, bars, a circle,
// an arrow, the icons lock, check, video, sound, haptics, gear, hanger, back and offline, the
// loading screen's round hole, the splash's wave, the lobby's progress steps (step, stepDone) and
// the ending's ribbon and light rays, plus UI/Sprites/sprites.json with each sprite's size and
// nine-slice border. The same bytes every run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/assets/ImageIO.h"

namespace fs = std::filesystem;

namespace {
struct V {
  double x, y;
};
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator*(V a, double s) { return {a.x * s, a.y * s}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y; }
double Len(V a) { return std::sqrt(Dot(a, a)); }
constexpr double PI = 3.14159265358979323846;

// Signed distances in pixels, negative inside.
double Circle(V p, V c, double r) { return Len(p - c) - r; }
double RoundBox(V p, V c, V half, double r) {
  V q{std::abs(p.x - c.x) - half.x + r, std::abs(p.y - c.y) - half.y + r};
  V m{std::max(q.x, 0.0), std::max(q.y, 0.0)};
  return Len(m) + std::min(std::max(q.x, q.y), 0.0) - r;
}
double Segment(V p, V a, V b, double width) {
  V pa = p - a, ba = b - a;
  double h = std::clamp(Dot(pa, ba) / Dot(ba, ba), 0.0, 1.0);
  return Len(pa - ba * h) - width * 0.5;
}
double Polygon(V p, const std::vector<V>& v) {
  double d = Dot(p - v[0], p - v[0]);
  double s = 1.0;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
    V e = v[j] - v[i], w = p - v[i];
    V b = w - e * std::clamp(Dot(w, e) / Dot(e, e), 0.0, 1.0);
    d = std::min(d, Dot(b, b));
    const bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
  }
  return s * std::sqrt(d);
}
// A ring's part between two angles (degrees, counter-clockwise from +x).
double Arc(V p, V c, double r, double width, double from, double to) {
  V d = p - c;
  double a = std::atan2(d.y, d.x) * 180.0 / PI;
  while (a < from) a += 360.0;
  if (a <= to) return std::abs(Len(d) - r) - width * 0.5;
  V e1 = c + V{std::cos(from * PI / 180), std::sin(from * PI / 180)} * r;
  V e2 = c + V{std::cos(to * PI / 180), std::sin(to * PI / 180)} * r;
  return std::min(Len(p - e1), Len(p - e2)) - width * 0.5;
}
double Union(double a, double b) { return std::min(a, b); }
double Cut(double a, double b) { return std::max(a, -b); }
V Rotate(V p, V c, double deg) {
  const double r = deg * PI / 180.0, cs = std::cos(r), sn = std::sin(r);
  V d = p - c;
  return c + V{d.x * cs - d.y * sn, d.x * sn + d.y * cs};
}

struct Sprite {
  std::string name;
  int w, h;
  int border[4];  // left, bottom, right, top, in pixels
  std::function<double(V)> shape;
  bool shadow = false;
  // Opacity over the shape (none: opaque), for soft light.
  std::function<double(V)> fade = nullptr;
};

// Four samples a pixel, so edges are smooth and the same everywhere.
ImageIO::Image Draw(const Sprite& s) {
  ImageIO::Image img(s.w, s.h);
  const V offs[4] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      double cover = 0.0, shade = 0.0;
      for (V o : offs) {
        V p{x + o.x, (s.h - 1 - y) + o.y};
        const double d = s.shape(p);
        cover += std::clamp(0.5 - d, 0.0, 1.0) * 0.25 * (s.fade ? std::clamp(s.fade(p), 0.0, 1.0) : 1.0);
        if (s.shadow) {
          // The shadow falls 10 below, fading over 18 pixels.
          const double ds = s.shape(p + V{0.0, 10.0});
          shade += 0.28 * std::clamp(0.5 - ds / 18.0, 0.0, 1.0) * 0.25;
        }
      }
      // White shape over a dark blue-grey shadow.
      const double a = cover + shade * (1.0 - cover);
      const double lum = a > 0.0 ? (cover + 0.16 * shade * (1.0 - cover)) / a : 0.0;
      uint8_t* px = img.At(x, y);
      px[0] = static_cast<uint8_t>(std::lround(std::clamp(lum, 0.0, 1.0) * 255.0));
      px[1] = px[0];
      px[2] = static_cast<uint8_t>(std::lround(std::clamp(lum + (1.0 - lum) * 0.25, 0.0, 1.0) * 255.0));
      px[3] = static_cast<uint8_t>(std::lround(std::clamp(a, 0.0, 1.0) * 255.0));
    }
  return img;
}

std::vector<Sprite> Sprites() {
  std::vector<Sprite> s;
  // Nine-sliced shapes: the corners hold the rounding (and the shadow), the middle stretches.
  s.push_back({"panel", 256, 256, {84, 96, 84, 84}, [](V p) { return RoundBox(p, {128, 136}, {104, 100}, 60); }, true});
  s.push_back({"button", 200, 140, {64, 64, 64, 64}, [](V p) { return RoundBox(p, {100, 70}, {90, 60}, 56); }});
  s.push_back({"bar", 120, 64, {32, 32, 32, 32}, [](V p) { return RoundBox(p, {60, 32}, {58, 30}, 30); }});
  s.push_back({"circle", 128, 128, {0, 0, 0, 0}, [](V p) { return Circle(p, {64, 64}, 62); }});
  s.push_back({"arrow", 128, 128, {0, 0, 0, 0}, [](V p) {
                 return Union(Polygon(p, {{64, 118}, {14, 62}, {114, 62}}), RoundBox(p, {64, 38}, {18, 30}, 4));
               }});
  s.push_back({"lock", 128, 128, {0, 0, 0, 0}, [](V p) {
                 double shackle = Union(Arc(p, {64, 76}, 24, 10, 0, 180), Segment(p, {40, 76}, {40, 60}, 10));
                 shackle = Union(shackle, Segment(p, {88, 76}, {88, 60}, 10));
                 double body = RoundBox(p, {64, 44}, {40, 30}, 10);
                 return Cut(Union(shackle, body), Union(Circle(p, {64, 50}, 8), Segment(p, {64, 48}, {64, 32}, 6)));
               }});
  s.push_back({"check", 128, 128, {0, 0, 0, 0}, [](V p) {
                 return Union(Segment(p, {24, 66}, {52, 36}, 16), Segment(p, {52, 36}, {104, 94}, 16));
               }});
  s.push_back({"video", 128, 128, {0, 0, 0, 0}, [](V p) {
                 return Cut(RoundBox(p, {64, 64}, {56, 42}, 16), Polygon(p, {{50, 86}, {50, 42}, {88, 64}}));
               }});
  s.push_back({"sound", 128, 128, {0, 0, 0, 0}, [](V p) {
                 double speaker = Polygon(p, {{14, 50}, {34, 50}, {60, 26}, {60, 102}, {34, 78}, {14, 78}});
                 double waves = Union(Arc(p, {60, 64}, 22, 9, -45, 45), Arc(p, {60, 64}, 42, 9, -48, 48));
                 return Union(speaker, waves);
               }});
  s.push_back({"haptics", 128, 128, {0, 0, 0, 0}, [](V p) {
                 double phone = Cut(RoundBox(p, {64, 64}, {24, 42}, 8), RoundBox(p, {64, 66}, {15, 30}, 3));
                 double buzz = Union(Segment(p, {26, 48}, {26, 80}, 8), Segment(p, {102, 48}, {102, 80}, 8));
                 buzz = Union(buzz, Union(Segment(p, {12, 56}, {12, 72}, 8), Segment(p, {116, 56}, {116, 72}, 8)));
                 return Union(phone, buzz);
               }});
  s.push_back({"gear", 128, 128, {0, 0, 0, 0}, [](V p) {
                 double d = Circle(p, {64, 64}, 38);
                 for (int k = 0; k < 8; ++k)
                   d = Union(d, RoundBox(Rotate(p, {64, 64}, -45.0 * k), {64, 104}, {12, 14}, 4));
                 return Cut(d, Circle(p, {64, 64}, 16));
               }});
  s.push_back({"hanger", 128, 128, {0, 0, 0, 0}, [](V p) {
                 double hook = Union(Arc(p, {64, 98}, 12, 8, -90, 180), Segment(p, {64, 86}, {64, 74}, 8));
                 double frame = Union(Segment(p, {64, 74}, {12, 40}, 9), Segment(p, {12, 40}, {116, 40}, 9));
                 return Union(hook, Union(frame, Segment(p, {116, 40}, {64, 74}, 9)));
               }});
  s.push_back({"back", 128, 128, {0, 0, 0, 0}, [](V p) {
                 return Union(Segment(p, {80, 24}, {40, 64}, 18), Segment(p, {40, 64}, {80, 104}, 18));
               }});
  // The loading screen's cover: a square with a round hole touching its sides, stretched over
  // the view; flat rectangles continue it outside.
  s.push_back({"hole", 256, 256, {0, 0, 0, 0}, [](V p) {
                 return Cut(RoundBox(p, {128, 128}, {132, 132}, 0), Circle(p, {128, 128}, 127));
               }});
  // The lobby's progress steps: a ring still to go, a disc with a check cut out once passed.
  s.push_back({"step", 128, 128, {0, 0, 0, 0}, [](V p) { return std::abs(Len(p - V{64, 64}) - 48) - 7; }});
  s.push_back({"stepDone", 128, 128, {0, 0, 0, 0}, [](V p) {
                 const double tick = Union(Segment(p, {38, 64}, {56, 44}, 13), Segment(p, {56, 44}, {92, 84}, 13));
                 return Cut(Circle(p, {64, 64}, 55), tick);
               }});
  // The result banner: a band over two notched tails that sit lower, apart from it by a thin
  // gap so the fold reads in one tint. The tails keep their size; the band stretches.
  s.push_back({"ribbon",
               512,
               160,
               {150, 0, 150, 0},
               [](V p) {
                 const double band = RoundBox(p, {256, 96}, {186, 56}, 14);
                 double tails = Union(Polygon(p, {{4, 112}, {110, 112}, {110, 18}, {4, 18}, {40, 65}}),
                                      Polygon(p, {{508, 112}, {508, 18}, {402, 18}, {402, 112}, {472, 65}}));
                 tails = Cut(tails, RoundBox(p, {256, 96}, {194, 64}, 20));
                 return Union(band, tails);
               },
               true});
  // Light behind a prize: twelve soft rays from the centre, fading outwards.
  s.push_back({"rays",
               256,
               256,
               {0, 0, 0, 0},
               [](V p) {
                 const V d = p - V{128, 128};
                 double a = std::atan2(d.y, d.x) * 180.0 / PI + 360.0;
                 a = std::fmod(a, 30.0) - 15.0;  // degrees from the middle of the nearest ray
                 return std::max(Len(d) * std::sin(std::abs(a) * PI / 180.0) - 2.0 - Len(d) * 0.12, Len(d) - 126.0);
               },
               false,
               [](V p) {
                 return 1.0 - std::pow(Len(p - V{128, 128}) / 128.0, 1.4);
               }});
  // The splash's small wave under the word mark: two crests of a sine as a round-ended stroke.
  s.push_back({"wave", 256, 96, {0, 0, 0, 0}, [](V p) {
                 double d = 1e9;
                 V last{16, 48};
                 for (int k = 1; k <= 64; ++k) {
                   const double x = 16 + 224.0 * k / 64;
                   V next{x, 48 + 22 * std::sin((x - 16) / 224.0 * 4 * PI)};
                   d = Union(d, Segment(p, last, next, 16));
                   last = next;
                 }
                 return d;
               }});
  // The offline screen's mark: a signal's arcs struck through.
  s.push_back({"offline", 128, 128, {0, 0, 0, 0}, [](V p) {
                 double signal = Union(Circle(p, {64, 30}, 10), Arc(p, {64, 30}, 38, 12, 45, 135));
                 signal = Union(signal, Arc(p, {64, 30}, 64, 12, 45, 135));
                 const double slash = Segment(p, {26, 112}, {102, 14}, 11);
                 return Union(Cut(signal, Segment(p, {26, 112}, {102, 14}, 27)), slash);
               }});
  return s;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::puts(
        "Usage: gen_sprites [ASSET_DIR]\nWrites the interface sprites UI/Sprites/*.png and UI/Sprites/sprites.json.");
    return 0;
  }
  const fs::path dir = (argc > 1 ? fs::path(argv[1]) : fs::path(WOBBLE_SOURCE_ASSETS)) / "UI" / "Sprites";
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string index = "{\n";
  const auto sprites = Sprites();
  for (size_t i = 0; i < sprites.size(); ++i) {
    const Sprite& s = sprites[i];
    std::string error;
    if (!ImageIO::WritePng((dir / (s.name + ".png")).string(), Draw(s), error)) {
      std::fprintf(stderr, "gen_sprites: %s\n", error.c_str());
      return 1;
    }
    char line[200];
    std::snprintf(line, sizeof line, "  \"%s\": {\"size\": [%d, %d], \"border\": [%d, %d, %d, %d]}%s\n", s.name.c_str(),
                  s.w, s.h, s.border[0], s.border[1], s.border[2], s.border[3], i + 1 < sprites.size() ? "," : "");
    index += line;
  }
  index += "}\n";
  std::ofstream(dir / "sprites.json", std::ios::binary | std::ios::trunc) << index;
  return 0;
}
