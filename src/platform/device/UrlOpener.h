#pragma once
#include <functional>
#include <string>

// Opens links in the system's browser or store. Only web links are opened: the links come from
// assets, and another scheme could start any program that claims it.
namespace UrlOpener {
// An http or https link with a host and no spaces or control characters.
bool IsWebLink(const std::string& url);
// Opens a web link (SDL's URL opener); false, logged, for any other link or when the system
// cannot. A headless run opens nothing (it says so), unless a recorder is set.
bool Open(const std::string& url);
// Tests: the links Open would hand to the system go here instead; nullptr goes back to it.
using Recorder = std::function<void(const std::string& url)>;
void SetRecorder(Recorder recorder);
}  // namespace UrlOpener
