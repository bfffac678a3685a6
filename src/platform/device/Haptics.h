#pragma once

enum class HapticType { LightImpact, MediumImpact };

// Short rumbles on a haptic device when one is present. Every Play is counted, device or not.
// Init, Play and Shutdown belong to the main thread; the counters may be read anywhere.
namespace Haptics {
// Headless runs never touch the device layer. Returns whether a device was opened.
bool Init(bool headless);
void Shutdown();
bool HasDevice();
void Play(HapticType type);
int Count(HapticType type);
void ResetCounts();
}  // namespace Haptics
