// Synthesises the game's sound effects as 44.1 kHz mono 16-bit WAV files:
// SMASH (a soft thump with a crunch), CONTRIBUTION (a rising pop), FIREWORKS (a whistle and a
// burst) and CLAP (a short round of applause). The same bytes every run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int RATE = 44100;
constexpr double PI = 3.14159265358979323846;

// A small generator of our own, so the noise is the same on every machine.
struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed ? seed : 1) {}
  double Next() {  // -1..1
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

using Wave = std::vector<double>;

Wave Silence(double seconds) { return Wave(static_cast<size_t>(seconds * RATE), 0.0); }

// Adds `sound(t)` (t in seconds from `start`) for `seconds`.
void Add(Wave& w, double start, double seconds, const std::function<double(double)>& sound) {
  const size_t a = static_cast<size_t>(start * RATE);
  const size_t n = static_cast<size_t>(seconds * RATE);
  if (w.size() < a + n) w.resize(a + n, 0.0);
  for (size_t i = 0; i < n; ++i) w[a + i] += sound(static_cast<double>(i) / RATE);
}

// One-pole low-pass, for softening noise.
void LowPass(Wave& w, double cutoff) {
  const double k = 1.0 - std::exp(-2.0 * PI * cutoff / RATE);
  double y = 0.0;
  for (double& x : w) x = y += k * (x - y);
}

Wave Smash() {
  Wave w = Silence(0.45);
  // The thump: a sine falling from 140 to 45 Hz.
  double phase = 0.0;
  Add(w, 0.0, 0.45, [&](double t) {
    const double f = 45.0 + 95.0 * std::exp(-t * 18.0);
    phase += 2.0 * PI * f / RATE;
    return 0.9 * std::sin(phase) * std::exp(-t * 9.0) * std::min(1.0, t * 400.0);
  });
  // The crunch: gritty noise with a fast decay.
  Noise n(7);
  Wave crunch = Silence(0.2);
  Add(crunch, 0.0, 0.2, [&](double t) {
    const double v = n.Next();
    return (v > 0.3 ? 1.0 : v < -0.3 ? -1.0 : 0.0) * 0.35 * std::exp(-t * 28.0);
  });
  LowPass(crunch, 3500.0);
  for (size_t i = 0; i < crunch.size(); ++i) w[i] += crunch[i];
  return w;
}

Wave Contribution() {
  Wave w = Silence(0.3);
  double phase = 0.0;
  Add(w, 0.0, 0.3, [&](double t) {
    const double f = 420.0 + 900.0 * (1.0 - std::exp(-t * 14.0));
    phase += 2.0 * PI * f / RATE;
    const double env = std::min(1.0, t * 250.0) * std::exp(-t * 11.0);
    return 0.6 * env * (std::sin(phase) + 0.3 * std::sin(2.0 * phase));
  });
  return w;
}

Wave Fireworks() {
  Wave w = Silence(1.7);
  // The whistle rises for 0.6 s with a little vibrato.
  double phase = 0.0;
  Add(w, 0.0, 0.6, [&](double t) {
    const double f = 900.0 + 1400.0 * (t / 0.6) + 40.0 * std::sin(2.0 * PI * 9.0 * t);
    phase += 2.0 * PI * f / RATE;
    return 0.25 * std::sin(phase) * std::min(1.0, t * 30.0) * (1.0 - 0.5 * t / 0.6);
  });
  // The burst: a boom of low noise and crackles fading over a second.
  Noise n(11);
  Wave boom = Silence(1.1);
  Add(boom, 0.0, 1.1, [&](double t) { return n.Next() * 0.9 * std::exp(-t * 5.0); });
  LowPass(boom, 900.0);
  Noise c(23);
  Add(boom, 0.0, 1.1, [&](double t) {
    const double r = c.Next();
    return r > 0.994 ? 0.6 * std::exp(-t * 2.5) * (c.Next() > 0 ? 1.0 : -1.0) : 0.0;
  });
  for (size_t i = 0; i < boom.size(); ++i) w[static_cast<size_t>(0.6 * RATE) + i] += boom[i];
  return w;
}

Wave Clap() {
  Wave w = Silence(2.0);
  Noise when(31), noise(37);
  // Claps come thick in the middle and thin out at both ends.
  for (int k = 0; k < 140; ++k) {
    const double u = (when.Next() + 1.0) * 0.5;
    const double start = 0.05 + 1.75 * std::pow(u, 1.3);
    const double loud = 0.25 + 0.15 * when.Next();
    Wave one = Silence(0.03);
    Add(one, 0.0, 0.03, [&](double t) { return noise.Next() * loud * std::exp(-t * 160.0); });
    LowPass(one, 2600.0 + 1200.0 * when.Next());
    const size_t at = static_cast<size_t>(start * RATE);
    for (size_t i = 0; i < one.size() && at + i < w.size(); ++i) w[at + i] += one[i];
  }
  // The round fades out at the end.
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / RATE;
    if (t > 1.5) w[i] *= std::max(0.0, 1.0 - (t - 1.5) / 0.5);
  }
  return w;
}

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

bool WriteWav(const fs::path& path, const Wave& w) {
  // Normalised to a common peak so the effects sit at one loudness.
  double peak = 1e-9;
  for (double x : w) peak = std::max(peak, std::abs(x));
  std::string data;
  for (double x : w) Put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(x / peak * 0.8 * 32767.0))));
  std::string out = "RIFF";
  Put32(out, static_cast<uint32_t>(36 + data.size()));
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, 1);
  Put32(out, RATE);
  Put32(out, RATE * 2);
  Put16(out, 2);
  Put16(out, 16);
  out += "data";
  Put32(out, static_cast<uint32_t>(data.size()));
  out += data;
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << out;
    if (!f) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::puts(
        "Usage: gen_sounds [ASSET_DIR]\nWrites the sound effects Sound/SMASH.wav, CONTRIBUTION.wav, FIREWORKS.wav, "
        "CLAP.wav.");
    return 0;
  }
  const fs::path dir = (argc > 1 ? fs::path(argv[1]) : fs::path(WOBBLE_SOURCE_ASSETS)) / "Sound";
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::pair<const char*, Wave> effects[] = {
      {"SMASH", Smash()}, {"CONTRIBUTION", Contribution()}, {"FIREWORKS", Fireworks()}, {"CLAP", Clap()}};
  for (const auto& [name, wave] : effects)
    if (!WriteWav(dir / (std::string(name) + ".wav"), wave)) {
      std::fprintf(stderr, "gen_sounds: cannot write %s\n", (dir / (std::string(name) + ".wav")).string().c_str());
      return 1;
    }
  return 0;
}
