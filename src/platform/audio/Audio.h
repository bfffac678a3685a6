#pragma once
#include <string>

// The audio device through SDL2_mixer. Headless runs open SDL's dummy driver, which mixes
// into nothing at the real pace, so sources behave as on a device. Sources work without a
// device too: they keep their state and time, silently.
namespace Audio {
constexpr int CHANNELS = 32;  // twenty effect sources, the music and room to spare
constexpr int RATE = 44100;

// False (with the reason) when no device opens; the game carries on silent.
bool Open(bool headless, std::string* error);
void Close();
bool IsOpen();
}  // namespace Audio
