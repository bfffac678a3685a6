/*
 * Starts and stops SDL's audio subsystem and the mixer as one unit, with `g_open` set only once
 * both are up. Repeating Open or Close does nothing, and a failed mixer start shuts the subsystem
 * down again.
 */
#include "platform/audio/Audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include "platform/audio/AudioClip.h"
#include "platform/base/Log.h"

namespace {
bool g_open = false;
}

namespace Audio {
bool Open(bool headless, std::string* error) {
  if (g_open) return true;
  // Headless runs never reach for a sound card.
  if (headless) SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = std::string("no audio device: ") + SDL_GetError();
    return false;
  }
  if (Mix_OpenAudio(RATE, AUDIO_S16SYS, 2, 1024) != 0) {
    if (error) *error = std::string("the mixer does not open: ") + Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  Mix_AllocateChannels(Audio::CHANNELS);
  g_open = true;
  return true;
}

void Close() {
  if (!g_open) return;
  Mix_HaltChannel(-1);
  // Chunks are freed after playback is halted and while the mixer is still open.
  AudioClip::FreeAllChunks();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_open = false;
}

bool IsOpen() { return g_open; }

}  // namespace Audio
