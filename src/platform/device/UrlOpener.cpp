/*
 * Checks that a string is a web link, then passes it to the recorder if one is set and otherwise
 * to SDL. A string that fails the check reaches neither.
 */
#include "platform/device/UrlOpener.h"

#include <SDL.h>

#include <cctype>

#include "platform/base/Log.h"
#include "platform/scene/Engine.h"

namespace {
UrlOpener::Recorder& TheRecorder() {
  static UrlOpener::Recorder recorder;
  return recorder;
}

// The prefix must be given in lower case, since only the characters of s are lowered.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}
}  // namespace

namespace UrlOpener {
bool IsWebLink(const std::string& url) {
  size_t host = 0;
  if (StartsWithNoCase(url, "https://"))
    host = 8;
  else if (StartsWithNoCase(url, "http://"))
    host = 7;
  else
    return false;
  if (host >= url.size() || url[host] == '/' || url[host] == '?' || url[host] == '#') return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

bool Open(const std::string& url) {
  if (!IsWebLink(url)) {
    Log::Warning("Not opening '" + url + "': only http and https links are opened");
    return false;
  }
  // Comes before the headless check, so a recorder also gets links in headless runs.
  if (TheRecorder()) {
    TheRecorder()(url);
    return true;
  }
  if (Engine* engine = Engine::Current(); engine && engine->Headless()) {
    Log::Info("Not opening " + url + " in a headless run");
    return false;
  }
  if (SDL_OpenURL(url.c_str()) != 0) {
    Log::Warning("Cannot open " + url + ": " + SDL_GetError());
    return false;
  }
  return true;
}

void SetRecorder(Recorder recorder) { TheRecorder() = std::move(recorder); }
}  // namespace UrlOpener
