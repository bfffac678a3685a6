#pragma once
#include <memory>
#include <string>

// An OpenGL ES 3.0 context with no window and no display (EGL on Mesa's surfaceless
// platform): draw into framebuffer objects and read the pixels back.
class OffscreenContext {
 public:
  // Nullptr, with the reason in `error`, when EGL offers no such context.
  static std::unique_ptr<OffscreenContext> Create(std::string* error);
  ~OffscreenContext();
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;
  void MakeCurrent();

 private:
  OffscreenContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
};
