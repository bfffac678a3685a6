/*
 * Sets up an offscreen framebuffer with colour and depth-stencil renderbuffers, and copies its
 * pixels out as a top-down image. Create returns null with an optional error text on failure;
 * after it, Bind directs drawing here and Read fetches the result. Each step, destruction
 * included, needs the GL context current.
 */
#include "platform/render/RenderTarget.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <vector>

std::unique_ptr<RenderTarget> RenderTarget::Create(int width, int height, std::string* error) {
  if (width < 1 || height < 1 || width > 8192 || height > 8192) {
    if (error) *error = "picture size " + std::to_string(width) + "x" + std::to_string(height) + " out of range";
    return nullptr;
  }
  std::unique_ptr<RenderTarget> t(new RenderTarget());
  t->width_ = width;
  t->height_ = height;
  // Saved so the caller's framebuffer is bound again whether creation succeeds or fails.
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glGenFramebuffers(1, &t->fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, t->fbo_);
  glGenRenderbuffers(1, &t->color_);
  glBindRenderbuffer(GL_RENDERBUFFER, t->color_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t->color_);
  glGenRenderbuffers(1, &t->depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, t->depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->depth_);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  // Returning here destroys t, whose destructor deletes the framebuffer and both renderbuffers.
  if (!complete) {
    if (error) *error = "no offscreen framebuffer of " + std::to_string(width) + "x" + std::to_string(height);
    return nullptr;
  }
  return t;
}

RenderTarget::~RenderTarget() {
  GLuint buffers[] = {color_, depth_};
  glDeleteRenderbuffers(2, buffers);
  glDeleteFramebuffers(1, &fbo_);
}

// The viewport is left alone, so the caller sets it to match this size.
void RenderTarget::Bind() { glBindFramebuffer(GL_FRAMEBUFFER, fbo_); }

ImageIO::Image RenderTarget::Read() const {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  ImageIO::Image out(width_, height_);
  // Rows must be packed without padding: at alignment 8, a width of 3 would take 16 bytes a row,
  // not the 12 of stride.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<uint8_t> rows(out.rgba.size());
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // GL reads the bottom row first.
  const size_t stride = static_cast<size_t>(width_) * 4;
  // With height 3, output row 0 comes from GL row 2.
  for (int y = 0; y < height_; ++y)
    std::copy_n(rows.data() + static_cast<size_t>(height_ - 1 - y) * stride, stride, out.At(0, y));
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  return out;
}
