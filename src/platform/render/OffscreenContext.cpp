/*
 * Gets an OpenGL ES 3.0 context from EGL without any surface and gives it back on destruction.
 * Create goes from display to API, configuration and context, and makes the object only once there
 * are two handles for it to own. On success the new context is already current on the calling
 * thread.
 */
#include "platform/render/OffscreenContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace {
std::string EglError(const char* what) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
  return buf;
}
}  // namespace

std::unique_ptr<OffscreenContext> OffscreenContext::Create(std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = EglError(what);
    return std::unique_ptr<OffscreenContext>();
  };
  // This function belongs to an EGL extension, so it is looked up at run time and may be absent.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return fail("EGL has no platform displays");
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return fail("no surfaceless EGL display");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return fail("EGL does not initialise");
  // The bound API decides what kind of context eglCreateContext makes, so this comes before it.
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    eglTerminate(display);
    return fail("EGL has no OpenGL ES");
  }
  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // A context without a configuration also works on Mesa; the first ES 3 one is taken when offered.
  if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) config = EGL_NO_CONFIG_KHR;
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    eglTerminate(display);
    return fail("no OpenGL ES 3.0 context");
  }
  // From here c owns display and context: if the step below fails, its destructor cleans up, so no
  // eglTerminate is needed there.
  std::unique_ptr<OffscreenContext> c(new OffscreenContext());
  c->display_ = display;
  c->context_ = context;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    return fail("the context cannot be made current");
  return c;
}

OffscreenContext::~OffscreenContext() {
  if (!display_) return;
  // A context that is still current would only be marked by eglDestroyContext and live on, so it
  // is unbound first. Some other context that is current stays bound.
  if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_) eglDestroyContext(display_, context_);
  eglTerminate(display_);
}

void OffscreenContext::MakeCurrent() { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_); }
