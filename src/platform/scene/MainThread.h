#pragma once
#include <functional>

// Work finished on another thread (HTTP, asset reads) is posted here and runs on the main
// thread at the start of the next frame, in the order it was posted.
namespace MainThread {
void Post(std::function<void()> fn);
// Runs everything posted so far; the engine calls it once per frame. Returns how many ran.
int Drain();
bool IsMainThread();
// Marks the calling thread as the main thread (the engine does this when it starts).
void BindToCurrentThread();
}  // namespace MainThread
