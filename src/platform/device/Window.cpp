/*
 * Opens an SDL window with its GL context and turns SDL's events into pointer events, quit
 * requests and pauses. PumpEvents drains SDL's queue; mouse events pass through PointerFromMouse,
 * which tracks the left button so that each release pushed to Input follows a press. Positions are
 * in window units with y flipped to point up, the same units that Input gets as its screen size.
 * Pointer events are only queued here, not dispatched.
 */
#include "platform/device/Window.h"

#include <GLES3/gl3.h>
#include <SDL.h>

#include "platform/base/Log.h"
#include "platform/device/Input.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Layout.h"

namespace {
// Touches get ids after the mouse's 0, so a finger and the mouse never share one.
constexpr int FIRST_FINGER_ID = 1;
int g_openWindows = 0;
}  // namespace

std::unique_ptr<Window> Window::Open(const std::string& title, int width, int height, std::string* error, bool vsync) {
  auto fail = [&](const std::string& what) {
    // The SDL error is read here, before a half-opened window is destroyed on return and its
    // clean-up can change the message.
    if (error) *error = what + ": " + SDL_GetError();
    return std::unique_ptr<Window>();
  };
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("no video device");
  // Touches are read as touches; the mouse events SDL would make of them are not wanted.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  // Without this a click could arrive twice, as mouse and as finger.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  // The attributes must be set before SDL_CreateWindow, which picks the pixel format from them.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  std::unique_ptr<Window> w(new Window());
  // Counted as soon as the object exists, because a failed return below also runs the destructor,
  // which counts down.
  ++g_openWindows;
  w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->window_) return fail("cannot open a window");
  w->context_ = SDL_GL_CreateContext(w->window_);
  if (!w->context_) return fail("no OpenGL ES 3.0 context");
  SDL_GL_MakeCurrent(w->window_, static_cast<SDL_GLContext>(w->context_));
  // A refused swap interval is only logged; the window works without it.
  if (SDL_GL_SetSwapInterval(vsync ? 1 : 0) != 0 && vsync) Log::Info("Window: no vertical sync");
  Input::SetScreenSize(w->Size());
  return w;
}

Window::~Window() {
  // The context goes before its window. Either may be null when Open failed halfway.
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(window_);
  if (--g_openWindows == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Vector2 Window::Size() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return Vector2(static_cast<float>(w), static_cast<float>(h));
}

Vector2 Window::DrawableSize() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return Vector2(static_cast<float>(w), static_cast<float>(h));
}

void Window::Present() {
  glFlush();
  SDL_GL_SwapWindow(window_);
}

void Window::PointerFromMouse(int type, int button, int x, int y) {
  // SDL counts y from the top: in a window 800 high, y = 100 becomes 700.
  const Vector2 pos(static_cast<float>(x), Size().y - static_cast<float>(y));
  // Kept even with no button down, since wheel events and a lost focus use it as their position.
  lastMouse_ = pos;
  if (type == SDL_MOUSEBUTTONDOWN && button == SDL_BUTTON_LEFT && !mouseDown_) {
    mouseDown_ = true;
    Input::PushDown(0, pos);
  } else if (type == SDL_MOUSEMOTION && mouseDown_) {
    Input::PushMove(0, pos);
  } else if (type == SDL_MOUSEBUTTONUP && button == SDL_BUTTON_LEFT && mouseDown_) {
    mouseDown_ = false;
    Input::PushUp(0, pos);
  }
}

void Window::PumpEvents(Engine& engine) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        engine.Quit();
        break;
      case SDL_KEYDOWN:
        // Stays set once pressed; nothing here clears it.
        if (e.key.keysym.sym == SDLK_ESCAPE) escape_ = true;
        if (e.key.keysym.sym == SDLK_F5 && !e.key.repeat) Layouts::ReloadAll();
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID) PointerFromMouse(e.type, e.button.button, e.button.x, e.button.y);
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID) PointerFromMouse(e.type, 0, e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEWHEEL:
        if (e.wheel.which != SDL_TOUCH_MOUSEID)
          Input::PushScroll(lastMouse_, Vector2(static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)));
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        const Vector2 size = Size();
        // Finger coordinates are fractions of the window, so y = 0.25 in a height of 800 becomes
        // 0.75 * 800 = 600.
        const Vector2 pos(e.tfinger.x * size.x, (1.0f - e.tfinger.y) * size.y);
        // SDL's finger 0 becomes id 1.
        const int id = FIRST_FINGER_ID + static_cast<int>(e.tfinger.fingerId);
        if (e.type == SDL_FINGERDOWN) Input::PushDown(id, pos);
        if (e.type == SDL_FINGERMOTION) Input::PushMove(id, pos);
        if (e.type == SDL_FINGERUP) Input::PushUp(id, pos);
        break;
      }
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Input::SetScreenSize(Size());
        // A button released in another window never comes back here: the drag ends now.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && mouseDown_) {
          // Cleared so that a late button-up, should one still arrive, pushes no second Up.
          mouseDown_ = false;
          Input::PushUp(0, lastMouse_);
        }
        if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
          minimised_ = true;
          engine.SetApplicationPaused(true);
        }
        // A restore can also follow a maximised window, so only one that ends a minimise resumes
        // the application.
        if (e.window.event == SDL_WINDOWEVENT_RESTORED && minimised_) {
          minimised_ = false;
          engine.SetApplicationPaused(false);
        }
        break;
      case SDL_APP_WILLENTERBACKGROUND:
        engine.SetApplicationPaused(true);
        break;
      case SDL_APP_DIDENTERFOREGROUND:
        engine.SetApplicationPaused(false);
        break;
      default:
        break;
    }
  }
}
