/*
 * Draws the interface with OpenGL ES on top of the rendered frame. The installed overlay callback
 * makes a UiRenderer on its first draw, has the canvases built into a list of batches, and draws
 * these in list order, so later ones cover earlier ones. Image and text batches share one shader
 * program and one vertex array, while model batches are handed to the current Renderer's own pass
 * in between. The GL objects belong to the context they were made in, so the overlay checks that
 * context before each use and starts afresh when it has changed.
 */
#include "platform/ui/UiRenderer.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <SDL.h>

#include <cmath>

#include "platform/assets/Assets.h"
#include "platform/assets/ImageIO.h"
#include "platform/base/Log.h"
#include "platform/render/Camera.h"
#include "platform/render/GlProgram.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Font.h"
#include "platform/ui/UiDrawList.h"
#include "platform/ui/UiModelView.h"
#include "platform/ui/UiTexture.h"

namespace {
// Canvas units run from 0 at the bottom left to uCanvas at the top right: on a canvas 800 wide, x
// = 600 becomes 600 / 800 * 2 - 1 = 0.5.
const char* VERTEX_SHADER = R"(#version 300 es
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uCanvas;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = vec4(aPosition / uCanvas * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Mode 0: a sprite times the colour. Mode 1: text from the distance atlas; uDistance is screen
// pixels per unit of atlas value, uOutline the outline's width in screen pixels.
const char* FRAGMENT_SHADER = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform int uMode;
uniform float uDistance;
uniform float uOutline;
uniform vec4 uOutlineColor;
out vec4 outColor;
void main() {
  if (uMode == 0) {
    outColor = texture(uTexture, vUv) * vColor;
    return;
  }
  float d = (texture(uTexture, vUv).r - 0.5) * uDistance;
  float fill = clamp(d + 0.5, 0.0, 1.0);
  float outline = uOutline > 0.0 ? clamp(d + uOutline + 0.5, 0.0, 1.0) : 0.0;
  vec4 under = vec4(uOutlineColor.rgb, uOutlineColor.a * outline);
  vec4 over = vec4(vColor.rgb, vColor.a * fill);
  float a = over.a + under.a * (1.0 - over.a);
  vec3 rgb = a > 0.0 ? (over.rgb * over.a + under.rgb * under.a * (1.0 - over.a)) / a : vec3(0.0);
  outColor = vec4(rgb, a);
}
)";

// Takes tightly packed RGBA rows and leaves the new texture bound. The linear minifying filter is
// required, not only nicer: GL's default one reads mipmaps, and without them the texture would be
// incomplete.
GLuint Upload(int w, int h, const uint8_t* rgba) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return tex;
}
}  // namespace

// Needs a current GL context. On failure it returns null, with the link error in `error` if the
// caller gave one.
std::unique_ptr<UiRenderer> UiRenderer::Create(std::string* error) {
  std::unique_ptr<UiRenderer> r(new UiRenderer());
  r->program_ = GlProgram::Link(VERTEX_SHADER, FRAGMENT_SHADER, error);
  if (!r->program_) {
    if (error) *error = "UI " + *error;
    return nullptr;
  }
  r->uCanvas_ = glGetUniformLocation(r->program_, "uCanvas");
  r->uTexture_ = glGetUniformLocation(r->program_, "uTexture");
  r->uMode_ = glGetUniformLocation(r->program_, "uMode");
  r->uDistance_ = glGetUniformLocation(r->program_, "uDistance");
  r->uOutline_ = glGetUniformLocation(r->program_, "uOutline");
  r->uOutlineColor_ = glGetUniformLocation(r->program_, "uOutlineColor");
  glGenVertexArrays(1, &r->vao_);
  glGenBuffers(1, &r->vbo_);
  glGenBuffers(1, &r->ibo_);
  glBindVertexArray(r->vao_);
  // The vertex array records the index buffer and, for each attribute, the vertex buffer bound
  // when its pointer is set, so both are bound first. Draw can then refill the buffers without
  // describing the layout again.
  glBindBuffer(GL_ARRAY_BUFFER, r->vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r->ibo_);
  const GLsizei stride = sizeof(UiDrawList::Vertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(UiDrawList::Vertex, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(UiDrawList::Vertex, uv)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(UiDrawList::Vertex, color)));
  glBindVertexArray(0);
  // One white pixel lets plain colours go through the sprite path, since white times the vertex
  // colour is that colour.
  const uint8_t white[4] = {255, 255, 255, 255};
  r->white_ = Upload(1, 1, white);
  if (Font* font = Font::Default()) {
    glGenTextures(1, &r->font_);
    glBindTexture(GL_TEXTURE_2D, r->font_);
    // The atlas has one byte per pixel. With GL's default alignment of 4, rows of 510 pixels would
    // be read as if they were 512 bytes apart.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, font->AtlasWidth(), font->AtlasHeight(), 0, GL_RED, GL_UNSIGNED_BYTE,
                 font->Atlas().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  return r;
}

UiRenderer::~UiRenderer() {
  // Only while our context lives: a renderer whose context went first leaves its names behind.
  if (!program_ || !glIsProgram(program_)) return;
  // Sprites that could not be loaded are stored under white_ itself, which is deleted once below.
  for (auto& [name, tex] : textures_)
    if (tex != white_) glDeleteTextures(1, &tex);
  for (auto& raw : rawTextures_) glDeleteTextures(1, &raw.name);
  glDeleteTextures(1, &white_);
  if (font_) glDeleteTextures(1, &font_);
  glDeleteBuffers(1, &vbo_);
  glDeleteBuffers(1, &ibo_);
  glDeleteVertexArrays(1, &vao_);
  glDeleteProgram(program_);
}

// Loads a sprite on first use and keeps it for the renderer's life. An upload changes the bound
// texture, so the caller has to bind the returned name itself.
unsigned UiRenderer::Texture(const std::string& sprite) {
  if (sprite.empty()) return white_;
  auto it = textures_.find(sprite);
  if (it != textures_.end()) return it->second;
  ImageIO::Image img;
  std::string error;
  GLuint tex = white_;
  const std::string path = UiSprites::FilePath(sprite);
  // An empty path skips the read and leaves `error` empty, which selects the "not a sprite name"
  // message.
  if (!path.empty() && ImageIO::ReadPng(path, img, error))
    tex = Upload(img.width, img.height, img.rgba.data());
  else
    Log::Error("UI: sprite '" + sprite + "': " + (error.empty() ? "not a sprite name" : error));
  // Failures are stored too, as white, so a missing sprite is read and logged once rather than in
  // every frame.
  textures_[sprite] = tex;
  return tex;
}

// Keeps one GL texture per live picture, found by its owner, and uploads the pixels again only
// when the picture's version has changed. The pointer must not be null: it is dereferenced, and
// null would also match slots whose owner is gone.
unsigned UiRenderer::Texture(const std::shared_ptr<UiTexture>& texture) {
  RawTexture* slot = nullptr;
  for (auto& raw : rawTextures_)
    if (raw.owner.lock() == texture) slot = &raw;
  if (!slot) {
    rawTextures_.push_back({texture, 0, 0, 0, 0});
    slot = &rawTextures_.back();
    glGenTextures(1, &slot->name);
    glBindTexture(GL_TEXTURE_2D, slot->name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A version that differs from the picture's own forces the first upload below.
    slot->version = texture->version + 1;
  }
  glBindTexture(GL_TEXTURE_2D, slot->name);
  if (slot->version != texture->version) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // An unchanged size reuses the existing storage. A new slot starts at 0 x 0, so a picture with
    // any pixels gets its storage from glTexImage2D first.
    if (slot->width == texture->width && slot->height == texture->height)
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture->width, texture->height, GL_RGBA, GL_UNSIGNED_BYTE,
                      texture->rgba.data());
    else
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture->width, texture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   texture->rgba.data());
    slot->version = texture->version;
    slot->width = texture->width;
    slot->height = texture->height;
  }
  return slot->name;
}

void UiRenderer::Draw(const Vector2& viewport) { Draw(BuildList(viewport), viewport); }

UiDrawList UiRenderer::BuildList(const Vector2& viewport) {
  // With no renderer or no last camera the projection below returns false, so world canvases have
  // no position to be placed at.
  const Camera* camera = Renderer::Current() ? Renderer::Current()->LastCamera() : nullptr;
  // Laid out for the pixels drawn, which a picture may choose apart from the window.
  Canvas::SetScreenPixelsOverride(viewport);
  const Vector2 units = Canvas::ReferenceSizeFor(viewport);
  UiDrawList list = UiDrawList::Build(viewport, [&](const Vector3& world, Vector2& out) {
    if (!camera) return false;
    Vector3 s = camera->WorldToScreenPoint(world);
    if (s.z <= 0.0f) return false;
    // The camera's screen is its own size in pixels; scale to this viewport's canvas units.
    const Vector2 cameraScreen = camera->ScreenSize();
    // Only the share of the camera's screen matters: x = 960 on a screen 1920 wide lands at half
    // of units.x, whatever the viewport's size. The lower limit of 1 avoids dividing by zero.
    out = Vector2(s.x / std::max(1.0f, cameraScreen.x) * units.x, s.y / std::max(1.0f, cameraScreen.y) * units.y);
    return true;
  });
  // The viewport's size must not outlive this build as the override, or later layout would go on
  // using it.
  Canvas::SetScreenPixelsOverride(Vector2(0.0f));
  return list;
}

// Draws the batches in order without a depth test. Afterwards triangles_ holds the count of image
// and text triangles; those of model batches are not included.
void UiRenderer::Draw(const UiDrawList& list, const Vector2& viewport) {
  triangles_ = 0;
  // Pictures whose owners are gone (a destroyed video player) let go of their textures.
  for (size_t i = rawTextures_.size(); i-- > 0;)
    if (rawTextures_[i].owner.expired()) {
      // Going from the last entry to the first, an erase shifts only entries that were already
      // checked.
      glDeleteTextures(1, &rawTextures_[i].name);
      rawTextures_.erase(rawTextures_.begin() + static_cast<long>(i));
    }
  // This comes after the sweep, so textures of vanished pictures are released even in frames with
  // nothing to draw.
  if (list.batches.empty()) return;
  glUseProgram(program_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.vertices.size() * sizeof(UiDrawList::Vertex)),
               list.vertices.data(), GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.indices.size() * sizeof(uint32_t)),
               list.indices.data(), GL_STREAM_DRAW);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that it adds up as coverage: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 =
  // 0.75, where the colour factors would give 0.5.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUniform2f(uCanvas_, list.canvasSize.x, list.canvasSize.y);
  glUniform1i(uTexture_, 0);
  glActiveTexture(GL_TEXTURE0);
  // Taken from the height and used for both axes: 1080 pixels over 720 units give 1.5.
  const float pixelsPerUnit = viewport.y / list.canvasSize.y;
  for (const auto& b : list.batches) {
    if (b.kind == UiDrawList::Batch::Kind::Model) {
      DrawModels(b, pixelsPerUnit);
      // The models' pass leaves the depth test off; the rest of this state is ours again.
      glUseProgram(program_);
      // The vertex array brings its index buffer back with it, and the uniforms set before the
      // loop are kept in the program, so neither has to be set again.
      glBindVertexArray(vao_);
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      glDepthMask(GL_FALSE);
      glActiveTexture(GL_TEXTURE0);
      continue;
    }
    if (b.clipped) {
      glEnable(GL_SCISSOR_TEST);
      // Canvas and scissor both count from the bottom left, so the clip rectangle only needs
      // scaling.
      const Vector2 lo = b.clip.min * pixelsPerUnit, size = b.clip.size * pixelsPerUnit;
      glScissor(static_cast<GLint>(std::floor(lo.x)), static_cast<GLint>(std::floor(lo.y)),
                static_cast<GLsizei>(std::ceil(size.x)), static_cast<GLsizei>(std::ceil(size.y)));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    if (b.kind == UiDrawList::Batch::Kind::Text) {
      if (!font_) continue;
      glBindTexture(GL_TEXTURE_2D, font_);
      glUniform1i(uMode_, 1);
      // The shader gets distances in screen pixels, which keeps the soft edge about one pixel wide
      // at any text size. At 8 units and 1.5 pixels per unit this is 12, so an atlas value of 0.52
      // lies 0.24 pixels inside the edge and is filled to 0.74.
      glUniform1f(uDistance_, b.distanceUnits * pixelsPerUnit);
      glUniform1f(uOutline_, b.outlineWidth * pixelsPerUnit);
      glUniform4f(uOutlineColor_, b.outlineColor.x, b.outlineColor.y, b.outlineColor.z, b.outlineColor.w);
    } else {
      // A raw picture wins over a sprite name. Either lookup may bind textures while uploading,
      // but it finishes before this bind, which therefore decides what is drawn.
      glBindTexture(GL_TEXTURE_2D, b.texture ? Texture(b.texture) : Texture(b.sprite));
      glUniform1i(uMode_, 0);
    }
    // With an index buffer bound, the last argument is an offset in bytes: first = 6 starts at
    // byte 24.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.count), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(b.first) * sizeof(uint32_t)));
    triangles_ += static_cast<int>(b.count / 3);
  }
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
}

// Turns one model batch into a pass for the current Renderer. It draws nothing when the view is
// gone, the rectangle is empty or the view finds nothing to frame.
void UiRenderer::DrawModels(const UiDrawList::Batch& b, float pixelsPerUnit) {
  UiModelView* view = b.model.Get();
  Renderer* renderer = Renderer::Current();
  if (!view || !renderer || b.rect.size.x <= 0.0f || b.rect.size.y <= 0.0f) return;
  UiModelView::Shot shot;
  if (!view->Frame(b.rect.size.x / b.rect.size.y, shot)) return;
  // Whole pixels: the viewport spans the widget's rectangle, the scissor what the masks leave.
  auto pixels = [pixelsPerUnit](const UiRect& r) {
    // The two edges are rounded, not the size, so rectangles that touch in canvas units share the
    // same pixel edge. At 1.5 pixels per unit, 1 to 3 becomes 2 to 5, and a neighbour starting at
    // 3 also starts at 5.
    const glm::ivec2 lo(std::lround(r.min.x * pixelsPerUnit), std::lround(r.min.y * pixelsPerUnit));
    const glm::ivec2 hi(std::lround(r.Max().x * pixelsPerUnit), std::lround(r.Max().y * pixelsPerUnit));
    return glm::ivec4(lo, hi - lo);
  };
  Renderer::ModelPass pass;
  // The root is the view's own object even when a fit target narrows the framing, so parts left
  // out of the fit are still drawn.
  pass.roots = {view->GetGameObject()};
  pass.viewProjection = shot.viewProjection;
  pass.eye = shot.eye;
  pass.forward = shot.forward;
  pass.toLight = shot.toLight;
  pass.lightColor = view->lightColor;
  pass.skyAmbient = view->skyAmbient;
  pass.groundAmbient = view->groundAmbient;
  pass.rimColor = view->rimColor;
  pass.viewport = pixels(b.rect);
  // The clip narrows only the scissor. Narrowing the viewport as well would squeeze the models
  // into the visible part instead of cutting them off.
  pass.scissor = pixels(b.clipped ? b.rect.Intersect(b.clip) : b.rect);
  pass.alpha = b.alpha;
  renderer->DrawModels(pass);
}

// The canvases' overlay: its drawer's id (0 while none is installed), the GL side and the
// context that it was made in.
struct UiRenderer::Overlay {
  int id = 0;
  std::unique_ptr<UiRenderer> ui;
  std::pair<void*, void*> context{nullptr, nullptr};

  // A UI made in another context than the current one leaves its names undeleted: they went
  // with that context.
  void DropIfStale() {
    const std::pair<void*, void*> now{eglGetCurrentContext(), SDL_GL_GetCurrentContext()};
    // A new context can be given the same handles as a destroyed one, so the program's name is
    // tested as well.
    if (ui && (now != context || !glIsProgram(ui->program_))) {
      // With a zero program the destructor returns early. Otherwise it could delete objects of the
      // current context that happen to have the same names.
      ui->program_ = 0;
      ui.reset();
    }
    // Recorded even when there is no UI, because the drawer may create one in this context right
    // after.
    context = now;
  }
};

UiRenderer::Overlay& UiRenderer::TheOverlay() {
  static Overlay overlay;
  return overlay;
}

// Calling it again while installed does nothing. It makes no GL objects itself; the drawer does so
// when it first runs.
void UiRenderer::InstallOverlay() {
  Overlay& overlay = TheOverlay();
  if (overlay.id) return;
  // Screen canvases sit above the other overlays' default order.
  overlay.id = Renderer::AddOverlayDrawer(
      [](const Vector2& viewport) {
        Overlay& o = TheOverlay();
        // A new context (a window after an offscreen picture, say) needs its own GL objects.
        o.DropIfStale();
        // After a failure `ui` stays null, so the next draw tries again.
        if (!o.ui) {
          std::string error;
          o.ui = Create(&error);
          if (!o.ui) {
            Log::Error("UI: cannot draw: " + error);
            return;
          }
        }
        o.ui->Draw(viewport);
      },
      0);
}

void UiRenderer::RemoveOverlay() {
  Overlay& overlay = TheOverlay();
  if (!overlay.id) return;
  Renderer::RemoveOverlayDrawer(overlay.id);
  overlay.id = 0;
  // Must come before the reset: it discards a UI from another context without GL deletes, so the
  // reset deletes names only in the context they belong to.
  overlay.DropIfStale();
  overlay.ui.reset();
}
