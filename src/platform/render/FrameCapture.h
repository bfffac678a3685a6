#pragma once
#include <string>

#include "platform/assets/ImageIO.h"

class Camera;

// Pictures of the current frame, with or without a window: the scenes of the current engine
// drawn by the current renderer (or, when there is none, by one on an offscreen context made
// for the purpose and kept), overlays included.
namespace FrameCapture {
// `camera` nullptr: the camera the renderer drew from last, else the first enabled camera of
// the active scene, then of the persistent one. False, with the reason, when there is no
// engine, no camera or no GL context.
bool Render(int width, int height, ImageIO::Image& out, std::string* error, const Camera* camera = nullptr);
// Render, then the picture as PNG at `path`; false when either fails.
bool WritePng(const std::string& path, int width, int height, std::string* error, const Camera* camera = nullptr);
// Lets go of the offscreen context and renderer made by Render (at exit; the next Render makes them again).
void Release();
}  // namespace FrameCapture
