/*
 * Opens the first SDL haptic device that can rumble and plays a short pulse on it for each
 * request. Requests are counted even without a device, so Count works in headless runs too. Play
 * reaches hardware only between a successful Init and Shutdown.
 */
#include "platform/device/Haptics.h"

#include <SDL.h>

#include <atomic>
#include <string>

#include "platform/base/Log.h"

namespace Haptics {
namespace {
constexpr int kTypeCount = 2;
std::atomic<int> g_counts[kTypeCount];
SDL_Haptic* g_device = nullptr;
bool g_subsystemUp = false;

// The result indexes g_counts, so it must stay below kTypeCount.
int Index(HapticType type) { return type == HapticType::LightImpact ? 0 : 1; }
}  // namespace

bool Init(bool headless) {
  // With a device already open this returns true and opens nothing more.
  if (headless || g_device) return g_device != nullptr;
  if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) {
    Log::Info(std::string("Haptics: unavailable: ") + SDL_GetError());
    return false;
  }
  // Set before the search, so Shutdown quits the subsystem even if no device is found.
  g_subsystemUp = true;
  for (int i = 0; i < SDL_NumHaptics() && !g_device; ++i) {
    SDL_Haptic* h = SDL_HapticOpen(i);
    if (!h) continue;
    if (SDL_HapticRumbleSupported(h) == SDL_TRUE && SDL_HapticRumbleInit(h) == 0) {
      g_device = h;
    } else {
      SDL_HapticClose(h);
    }
  }
  if (!g_device) Log::Info("Haptics: no rumble device found");
  return g_device != nullptr;
}

void Shutdown() {
  if (g_device) SDL_HapticClose(g_device);
  // Clearing the pointer makes a second Shutdown harmless and turns later Play calls into counting
  // only.
  g_device = nullptr;
  if (g_subsystemUp) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
  g_subsystemUp = false;
}

bool HasDevice() { return g_device != nullptr; }

void Play(HapticType type) {
  // Relaxed order is enough because the counter guards no other data.
  g_counts[Index(type)].fetch_add(1, std::memory_order_relaxed);
  if (!g_device) return;
  const bool light = type == HapticType::LightImpact;
  // Strength runs from 0 to 1 and length is in milliseconds.
  SDL_HapticRumblePlay(g_device, light ? 0.35f : 0.7f, light ? 20u : 40u);
}

int Count(HapticType type) { return g_counts[Index(type)].load(std::memory_order_relaxed); }

void ResetCounts() {
  for (auto& c : g_counts) c.store(0, std::memory_order_relaxed);
}
}  // namespace Haptics
