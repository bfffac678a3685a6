#pragma once
#include <memory>
#include <string>

#include "platform/base/Math.h"

class Engine;
struct SDL_Window;

// The game's window on SDL2 with an OpenGL ES 3.0 context. Its events become the engine's:
// mouse and touches go to Input as pointer events (origin bottom-left), closing asks the
// engine to quit, and minimising or the app going to the background pauses the application.
class Window {
 public:
  // Nullptr, with the reason in `error`, when there is no video device or no ES 3.0 context.
  // Resizable; `vsync` off lets the frame rate be measured.
  static std::unique_ptr<Window> Open(const std::string& title, int width, int height, std::string* error,
                                      bool vsync = true);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Hands every pending event to the engine; call once per frame, before Engine::Step.
  void PumpEvents(Engine& engine);
  // Shows the frame drawn since the last call (flushed first: SDL's offscreen driver swaps
  // without flushing, and a software driver then queues every frame in memory).
  void Present();
  // In the units of pointer events.
  Vector2 Size() const;
  // In pixels, for the renderer's viewport.
  Vector2 DrawableSize() const;
  bool EscapePressed() const { return escape_; }

 private:
  Window() = default;
  void PointerFromMouse(int type, int button, int x, int y);
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool mouseDown_ = false;
  Vector2 lastMouse_{0.0f};
  bool minimised_ = false;
  bool escape_ = false;
};
