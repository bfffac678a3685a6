/*
 * Draws a frame with OpenGL ES: a shadow depth pass, the lit and jelly batches, the particles,
 * then the registered overlays. Draw turns the scenes into a RenderList, puts all its instances in
 * one buffer and lets each batch name a range of it, while Upload keeps GPU copies of meshes by
 * address and Purge drops those whose mesh has died. GL state is shared between the passes, so
 * each sets what it needs, and the uniforms set by SetLighting must be in place before
 * DrawBatches. DrawModels reuses the same programs from within an overlay, with its own list and
 * instance store, and hands back the state overlays expect.
 */
#include "platform/render/Renderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/render/Camera.h"
#include "platform/render/GlProgram.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/QualitySettings.h"
#include "platform/render/RenderList.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/RenderTarget.h"
#include "platform/render/Shaders.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"

namespace {
// Set by each constructor and cleared only by the destructor of the renderer it points to, so
// destroying an older renderer leaves a newer one registered.
Renderer* g_current = nullptr;

// One registered drawer. The list stays sorted by `order`, so drawing is a plain walk from front
// to back.
struct Overlay {
  int id;
  int order;
  Renderer::OverlayDrawer draw;
};
// A function-local static is built on first use, so a drawer can be registered even while other
// files' globals are still being initialised.
std::vector<Overlay>& Overlays() {
  static std::vector<Overlay> list;
  return list;
}
// Raised before it is used, so ids start at 1 and a removed drawer's id is not handed out again.
int g_nextOverlay = 0;

constexpr float NEAR_PLANE = 0.5f, FAR_PLANE = 1500.0f;
// Height above the shadowed range that casters may stand (walls, towers of cubes, big jellies).
constexpr float CASTER_HEADROOM = 80.0f;

// A program and the places of the uniforms the renderer sets (-1 where it has none).
struct Program {
  GLuint id = 0;
  GLint viewProjection = -1, lightViewProjection = -1, boundsCenter = -1, boundsHalf = -1;
  GLint toLight = -1, lightColor = -1, skyAmbient = -1, groundAmbient = -1, fogColor = -1, fogRange = -1, eye = -1,
        focus = -1;
  GLint shadowMap = -1, shadowTexel = -1, shadowTaps = -1, shadowOn = -1;
  GLint time = -1, frequency = -1, amplitude = -1, waveSpeed = -1, impactOrigin = -1, modelOrigin = -1;
  GLint mainColor = -1, innerColor = -1, opacity = -1, rimColor = -1;

  // Links the two stages and looks up every uniform by name. A program that lacks one gets -1,
  // which glUniform calls silently ignore; that is why SetLighting can serve programs with
  // different uniforms. On failure `id` stays 0 and the locations are left unset.
  bool Build(const char* vertex, const char* fragment, std::string* error) {
    id = GlProgram::Link(vertex, fragment, error);
    if (!id) return false;
    auto at = [this](const char* name) { return glGetUniformLocation(id, name); };
    viewProjection = at("uViewProjection");
    lightViewProjection = at("uLightViewProjection");
    boundsCenter = at("uBoundsCenter");
    boundsHalf = at("uBoundsHalf");
    toLight = at("uToLight");
    lightColor = at("uLightColor");
    skyAmbient = at("uSkyAmbient");
    groundAmbient = at("uGroundAmbient");
    fogColor = at("uFogColor");
    fogRange = at("uFogRange");
    eye = at("uEye");
    focus = at("uFocus");
    shadowMap = at("uShadowMap");
    shadowTexel = at("uShadowTexel");
    shadowTaps = at("uShadowTaps");
    shadowOn = at("uShadowOn");
    time = at("uTime");
    frequency = at("uFrequency");
    amplitude = at("uAmplitude");
    waveSpeed = at("uWaveSpeed");
    impactOrigin = at("uImpactOrigin");
    modelOrigin = at("uModelOrigin");
    mainColor = at("uMainColor");
    innerColor = at("uInnerColor");
    opacity = at("uOpacity");
    rimColor = at("uRimColor");
    return true;
  }
};

// The GL copy of one mesh. The struct does not free its objects itself, so Release must run before
// an entry is erased.
struct GpuMesh {
  std::weak_ptr<Mesh> source;  // the entry is stale once its mesh is gone
  GLuint vao = 0, vertices = 0, normals = 0, indices = 0, colors = 0;
  GLsizei count = 0;
  // +1: outward faces wound counter-clockwise; -1: clockwise; 0: open, drawn from both sides.
  int winding = 0;
  // The box the lit shader measures positions against to find a box's edges.
  Vector3 boundsCenter{0.0f}, boundsHalf{1.0f};
};

// The sign of the enclosed volume tells which way a closed mesh's faces are wound.
int WindingOf(const Mesh& mesh) {
  // Each triangle adds a·(b×c), six times the signed volume of the tetrahedron it forms with the
  // origin. For a closed mesh the parts outside cancel, so the origin may lie anywhere.
  double volume = 0.0;
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    const Vector3& a = mesh.vertices[mesh.indices[i]];
    const Vector3& b = mesh.vertices[mesh.indices[i + 1]];
    const Vector3& c = mesh.vertices[mesh.indices[i + 2]];
    volume += glm::dot(a, glm::cross(b, c));
  }
  const Vector3 size = mesh.GetBounds().size;
  const double box = static_cast<double>(size.x) * size.y * size.z * 6.0;
  // The box is scaled by 6 to match the sum. A unit cube gives ±6 against 6 and gets a sign, while
  // a sum under 0.3 in the same box counts as open. A flat mesh has a zero box and also returns 0,
  // so it is drawn from both sides.
  if (box <= 0.0 || std::abs(volume) < box * 0.05) return 0;
  return volume > 0.0 ? 1 : -1;
}

// Left-handed world (x right, y up, z forward) into GL's right-handed view looking down -z.
Matrix4 ViewOf(const Transform& t) {
  // The transform's scale is left out, so a scaled camera object does not distort the view. A
  // point 10 units ahead has z = 10 after the inverse and -10 after the flip. The flip is a
  // mirror, which is why SetCulling is told about it.
  Matrix4 camera = glm::translate(Matrix4(1.0f), t.Position()) * glm::mat4_cast(t.Rotation());
  return glm::scale(Matrix4(1.0f), Vector3(1.0f, 1.0f, -1.0f)) * glm::inverse(camera);
}

// Alpha is dropped: the shaders declare these colours as vec3.
void SetColor3(GLint at, const Color& c) { glUniform3f(at, c.x, c.y, c.z); }
void SetVector3(GLint at, const Vector3& v) { glUniform3f(at, v.x, v.y, v.z); }
}  // namespace

// All GL objects the renderer owns. They are deleted in the destructor, so the context must still
// be current when the renderer goes.
struct Renderer::Impl {
  Program lit, jelly, depth, particle;
  std::unordered_map<const Mesh*, GpuMesh> meshes;
  // Held for the renderer's whole life, so its cache entry does not expire and Purge keeps it.
  MeshPtr particleMesh = Mesh::Cube(1.0f);
  // The instances of the frame's passes; the interface's models have their own small store, so
  // that each view does not orphan one as large as the scene's.
  struct Instances {
    GLuint buffer = 0;
    size_t capacity = 0;
  } sceneInstances, modelInstances;
  // The store DrawInstanced reads from, switched by UploadInstances. Batch offsets only make sense
  // against the list uploaded last.
  const Instances* bound = &sceneInstances;
  GLuint shadowFbo = 0, shadowTexture = 0;
  int shadowSize = 0;
  GLuint msaaFbo = 0, msaaBuffers[2] = {0, 0};
  int msaaWidth = 0, msaaHeight = 0, msaaSamples = 0;
  RenderList list, models;
  int framesSincePurge = 0;
  Ref<Camera> lastCamera;
  FrameStats stats;

  // After a failed Create some programs were never linked; their ids are 0 and are skipped.
  ~Impl() {
    for (auto& [key, m] : meshes) Release(m);
    for (Program* p : {&lit, &jelly, &depth, &particle})
      if (p->id) glDeleteProgram(p->id);
    for (Instances* i : {&sceneInstances, &modelInstances})
      if (i->buffer) glDeleteBuffers(1, &i->buffer);
    ReleaseShadowMap();
    ReleaseMultisample();
  }
  void ReleaseMultisample() {
    if (msaaFbo) glDeleteFramebuffers(1, &msaaFbo);
    if (msaaBuffers[0]) glDeleteRenderbuffers(2, msaaBuffers);
    msaaFbo = msaaBuffers[0] = msaaBuffers[1] = 0;
    msaaWidth = msaaHeight = msaaSamples = 0;
  }
  // The multisampled framebuffer the window's frame is drawn into before it is resolved onto
  // the window; remade when the size or the sample count changes. False when the driver has none.
  bool EnsureMultisample(int width, int height, int samples) {
    // The usual path: one framebuffer serves frame after frame while the window and quality stay
    // the same.
    if (msaaFbo && msaaWidth == width && msaaHeight == height && msaaSamples == samples) return true;
    ReleaseMultisample();
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    samples = std::min(samples, static_cast<int>(most));
    // One sample smooths nothing and an empty window has nothing to store; Draw then renders
    // straight to the window.
    if (samples < 2 || width < 1 || height < 1) return false;
    // Resolving onto the window needs the window's own colour format.
    GLint red = 8, alpha = 8;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL_BACK names the window's own buffer, so framebuffer 0 has to be bound for these two
    // queries.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &red);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    // For example, 8 red bits without alpha give GL_RGB8, and 5 red bits give GL_RGB565 whatever
    // the alpha.
    const GLenum format = red < 8 ? GL_RGB565 : (alpha > 0 ? GL_RGBA8 : GL_RGB8);
    glGenFramebuffers(1, &msaaFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
    glGenRenderbuffers(2, msaaBuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, msaaBuffers[0]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaBuffers[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, msaaBuffers[1]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, msaaBuffers[1]);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The window is bound again on success and failure alike. Draw only comes here when the window
    // was its target, so this restores what it found.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok) {
      ReleaseMultisample();
      return false;
    }
    msaaWidth = width;
    msaaHeight = height;
    msaaSamples = samples;
    return true;
  }
  // Meshes without vertex colours have no fourth buffer, so only the first three names are passed.
  static void Release(GpuMesh& m) {
    glDeleteVertexArrays(1, &m.vao);
    GLuint buffers[] = {m.vertices, m.normals, m.indices, m.colors};
    glDeleteBuffers(m.colors ? 4 : 3, buffers);
  }
  void ReleaseShadowMap() {
    if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
    if (shadowTexture) glDeleteTextures(1, &shadowTexture);
    shadowFbo = shadowTexture = 0;
    shadowSize = 0;
  }

  // The depth texture the shadow pass renders into, remade when the quality's size changes.
  bool EnsureShadowMap(int size) {
    // Both must match: after a failed attempt the framebuffer is 0, so the next frame tries again.
    if (shadowFbo && shadowSize == size) return true;
    ReleaseShadowMap();
    glGenTextures(1, &shadowTexture);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    // Linear comparison: the driver's 2 × 2 filter softens every tap.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture, 0);
    // The framebuffer has no colour attachment, so colour writes and reads are switched off and
    // only depth is kept.
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindTexture(GL_TEXTURE_2D, 0);
    // On failure the size goes back to 0 and Draw carries on without shadows. On success the
    // shadow framebuffer is still bound, and the caller must bind its own target afterwards.
    if (!ok) ReleaseShadowMap();
    shadowSize = ok ? size : 0;
    return ok;
  }

  // Returns the cached GL copy, making it on first use, or nullptr for a mesh with nothing to
  // draw. The key is the mesh object and not its contents: while the same object lives, its first
  // upload is the one drawn.
  const GpuMesh* Upload(const MeshPtr& mesh) {
    auto it = meshes.find(mesh.get());
    // A mesh freed and another made at its address: the old entry is replaced.
    if (it != meshes.end() && it->second.source.lock() == mesh) return &it->second;
    if (it != meshes.end()) {
      Release(it->second);
      meshes.erase(it);
    }
    // Nothing is cached for an empty mesh, so it is looked at again on the next call and uploads
    // once it has data.
    if (mesh->vertices.empty() || mesh->indices.empty()) return nullptr;
    GpuMesh m;
    m.source = mesh;
    m.winding = WindingOf(*mesh);
    m.boundsCenter = mesh->GetBounds().center;
    // A flat mesh has a zero extent on one axis, and the lit vertex shader divides by this value.
    m.boundsHalf = glm::max(mesh->GetBounds().Extents(), Vector3(1e-4f));
    glGenVertexArrays(1, &m.vao);
    glBindVertexArray(m.vao);
    glGenBuffers(1, &m.vertices);
    glBindBuffer(GL_ARRAY_BUFFER, m.vertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->vertices.size() * sizeof(Vector3)),
                 mesh->vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vector3), nullptr);
    glGenBuffers(1, &m.normals);
    glBindBuffer(GL_ARRAY_BUFFER, m.normals);
    // A mesh without normals is lit as if it faced the sky.
    std::vector<Vector3> normals = mesh->normals;
    // Also evens out a count that does not match: missing normals become up, surplus ones are cut.
    // Without this the GPU could read past the end of the buffer.
    normals.resize(mesh->vertices.size(), Vector3(0.0f, 1.0f, 0.0f));
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(normals.size() * sizeof(Vector3)), normals.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vector3), nullptr);
    // Vertex colours when the mesh has them; else attribute 8 keeps its constant white.
    if (mesh->colors.size() == mesh->vertices.size()) {
      glGenBuffers(1, &m.colors);
      glBindBuffer(GL_ARRAY_BUFFER, m.colors);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->colors.size() * sizeof(Color)), mesh->colors.data(),
                   GL_STATIC_DRAW);
      glEnableVertexAttribArray(8);
      glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, sizeof(Color), nullptr);
    }
    // Attributes 2 to 7 advance once per instance: four matrix columns, colour and parameters.
    // Their pointers are left to DrawInstanced, because they depend on the batch.
    for (GLuint a = 2; a <= 7; ++a) {
      glEnableVertexAttribArray(a);
      glVertexAttribDivisor(a, 1);
    }
    // The vertex array records the element buffer binding, so this must happen while it is bound,
    // and the buffer must not be unbound before it.
    glGenBuffers(1, &m.indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->indices.size() * sizeof(uint32_t)),
                 mesh->indices.data(), GL_STATIC_DRAW);
    m.count = static_cast<GLsizei>(mesh->indices.size());
    glBindVertexArray(0);
    // The returned pointer stays good while other meshes are added, since unordered_map does not
    // move its elements on a rehash. Erasing this entry ends it.
    return &(meshes[mesh.get()] = m);
  }

  // Frees the copies of meshes that no longer exist. Upload only replaces a dead entry when a new
  // mesh turns up at the same address, so without this the others would pile up.
  void Purge() {
    for (auto it = meshes.begin(); it != meshes.end();) {
      if (it->second.source.expired()) {
        Release(it->second);
        it = meshes.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Copies the whole list's instances to the GPU and makes `into` the store for the draws that
  // follow.
  void UploadInstances(const RenderList& list, Instances& into) {
    const size_t bytes = list.instances.size() * sizeof(RenderList::Instance);
    if (!into.buffer) glGenBuffers(1, &into.buffer);
    // Growth at least doubles: with room for 1000 bytes, a need of 1100 makes it 2000 and a need
    // of 5000 makes it 5000. It does not shrink.
    glBindBuffer(GL_ARRAY_BUFFER, into.buffer);
    // A fresh store each frame, so the driver never waits on the last frame's reads.
    if (bytes > into.capacity) into.capacity = std::max(bytes, into.capacity * 2);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(into.capacity), nullptr, GL_STREAM_DRAW);
    if (bytes) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), list.instances.data());
    bound = &into;
  }

  // Binds the mesh with the instance attributes pointing at instance `first`, then draws `count`.
  void DrawInstanced(const GpuMesh& m, int first, int count) {
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, bound->buffer);
    // OpenGL ES 3.0 has no base-instance draw, so the attribute pointers are moved to the batch's
    // first instance instead. With first = 10, every pointer starts ten instances into the store.
    const size_t base = static_cast<size_t>(first) * sizeof(RenderList::Instance);
    const GLsizei stride = sizeof(RenderList::Instance);
    // A mat4 attribute takes four consecutive vec4 locations, here one column each at 2, 3, 4 and
    // 5.
    for (GLuint c = 0; c < 4; ++c)
      glVertexAttribPointer(
          2 + c, 4, GL_FLOAT, GL_FALSE, stride,
          reinterpret_cast<const void*>(base + offsetof(RenderList::Instance, model) + c * sizeof(Vector4)));
    glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(base + offsetof(RenderList::Instance, color)));
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(base + offsetof(RenderList::Instance, params)));
    glDrawElementsInstanced(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr, count);
    ++stats.drawCalls;
    // Counted per instance: a cube of 36 indices drawn 100 times adds 1200. Every pass goes
    // through here, DrawModels included.
    stats.triangles += static_cast<long>(m.count / 3) * count;
  }

  // Back faces culled for closed meshes; the view's mirror turns windings around.
  static void SetCulling(const GpuMesh& m, bool mirrored) {
    // An open mesh has no inside to hide, so culling would make it vanish from one side.
    if (m.winding == 0) {
      glDisable(GL_CULL_FACE);
      return;
    }
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Under a mirrored view a counter-clockwise mesh (winding 1) appears clockwise, so GL_CW
    // becomes its front; winding -1 gives GL_CCW.
    glFrontFace((m.winding > 0) != mirrored ? GL_CCW : GL_CW);
  }

  // Sets the uniforms that stay the same for a whole pass and leaves `p` in use, so callers can
  // set more right after it. Uniform values belong to the program, so they survive switching
  // programs in DrawBatches.
  void SetLighting(const Program& p, const RenderSettings& rs, const Vector3& eye, const Vector3& focus,
                   const Matrix4& viewProjection, const Matrix4& lightViewProjection, bool shadowOn) {
    glUseProgram(p.id);
    glUniformMatrix4fv(p.viewProjection, 1, GL_FALSE, &viewProjection[0][0]);
    glUniformMatrix4fv(p.lightViewProjection, 1, GL_FALSE, &lightViewProjection[0][0]);
    // The shaders use this in dot products as a unit vector; the setting itself need not have
    // length 1.
    const Vector3 toLight = math::Normalized(rs.toLight);
    SetVector3(p.toLight, toLight);
    SetColor3(p.lightColor, rs.lightColor);
    SetColor3(p.skyAmbient, rs.skyAmbient);
    SetColor3(p.groundAmbient, rs.groundAmbient);
    SetColor3(p.fogColor, rs.fogColor);
    glUniform2f(p.fogRange, rs.fogStart, std::max(rs.fogEnd, rs.fogStart + 1.0f));
    SetVector3(p.eye, eye);
    SetVector3(p.focus, focus);
    glUniform1i(p.shadowMap, 0);
    // The width of one shadow texel in texture coordinates, 1/2048 for a 2048 map; 0 when there is
    // no map, to avoid dividing by zero.
    glUniform1f(p.shadowTexel, shadowSize > 0 ? 1.0f / static_cast<float>(shadowSize) : 0.0f);
    glUniform1i(p.shadowTaps, QualitySettings::ShadowFilterTaps());
    glUniform1f(p.shadowOn, shadowOn ? 1.0f : 0.0f);
    glUniform1f(p.time, static_cast<float>(Time::GameTime()));
    // Opacity and rim colour are put back to neutral every time, because DrawModels changes them
    // in the same programs.
    glUniform1f(p.opacity, 1.0f);
    glUniform3f(p.rimColor, 1.0f, 1.0f, 1.0f);
  }

  // Needs the jelly program in use. A null material leaves the uniforms as they are.
  void SetJellyMaterial(const Material* m) {
    if (!m) return;
    const Color main = m->Colors().count("_MainColor") ? m->GetColor("_MainColor") : m->MainColor();
    glUniform4f(jelly.mainColor, main.x, main.y, main.z, main.w);
    // The inner haze: "_FogColor" when the material has one, else a paler body colour.
    const Color inner = m->Colors().count("_FogColor") ? m->GetColor("_FogColor") : glm::mix(main, Color(1.0f), 0.5f);
    glUniform4f(jelly.innerColor, inner.x, inner.y, inner.z, inner.w);
    glUniform1f(jelly.frequency, m->GetFloat("_Frequency"));
    glUniform1f(jelly.amplitude, m->GetFloat("_Amplitude"));
    glUniform1f(jelly.waveSpeed, m->GetFloat("_WaveSpeed"));
    SetVector3(jelly.impactOrigin, Vector3(m->GetVector("_ImpactOrigin")));
    SetVector3(jelly.modelOrigin, Vector3(m->GetVector("_ModelOrigin")));
  }

  // The main passes of `list`, its instances uploaded and both programs' lighting set.
  void DrawBatches(const RenderList& list) {
    // Starting from null forces a glUseProgram for the first batch, whatever program was in use
    // before.
    const Program* current = nullptr;
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const RenderList::Batch& b : list.main) {
      const GpuMesh* g = Upload(b.mesh);
      if (!g) continue;
      const Program* want = b.shader == RenderList::Shader::Jelly ? &jelly : &lit;
      if (want != current) {
        glUseProgram(want->id);
        current = want;
      }
      // Set for every jelly batch and not only on a program change, since neighbouring batches may
      // differ in material alone.
      if (b.shader == RenderList::Shader::Jelly) SetJellyMaterial(b.material);
      SetVector3(current->boundsCenter, g->boundsCenter);
      SetVector3(current->boundsHalf, g->boundsHalf);
      // Blended surfaces are still hidden by opaque ones in front, but write no depth, so they do
      // not block what is drawn after them.
      if (b.blended) {
        glEnable(GL_BLEND);
        glDepthMask(GL_FALSE);
      } else {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
      }
      SetCulling(*g, true);
      DrawInstanced(*g, b.first, b.count);
    }
  }
};

// Where the camera's view meets the ground (or a point ahead when it looks up).
Vector3 FocusOf(const Transform& eye) {
  const Vector3 forward = eye.Forward();
  const Vector3 from = eye.Position();
  // From height 10 with forward.y = -0.5 the ground is 20 units along the view. A shallow look
  // from height 60 at -0.06 would give 1000 and is cut to 600. Nearly level views are excluded, as
  // the division would blow up.
  if (forward.y < -0.05f) return from + forward * std::min(-from.y / forward.y, 600.0f);
  return from + forward * 50.0f;
}

// The light's box: centred where the camera looks at the ground, as wide as the shadow
// distance, its near plane pulled back toward the sun by the quality's offset; snapped to whole
// texels so shadows do not crawl as the camera moves.
Matrix4 LightViewProjection(const Vector3& focus, const RenderSettings& rs, int mapSize) {
  // With a shadow distance of 100 the radius is 50 and the box is 100 wide.
  const float radius = std::max(QualitySettings::ShadowDistance() * 0.5f, 1.0f);
  const Vector3 toLight = math::Normalized(rs.toLight);
  // For radius 50 and an offset of 3, the light's eye stands 133 units from the focus and the far
  // plane lies at 133 + 50 + 80 = 263.
  const float back = radius + QualitySettings::ShadowNearPlaneOffset() + CASTER_HEADROOM;
  // lookAt breaks down when the up vector runs along the view direction, so a sun almost straight
  // overhead uses z instead.
  const Vector3 up = std::abs(toLight.y) > 0.99f ? Vector3(0.0f, 0.0f, 1.0f) : Vector3(0.0f, 1.0f, 0.0f);
  Matrix4 view = glm::lookAt(focus + toLight * back, focus, up);
  // The world size of one texel: 100 units over 2048 texels is about 0.049.
  const float texel = 2.0f * radius / static_cast<float>(std::max(mapSize, 1));
  const Vector4 origin = view * Vector4(0.0f, 0.0f, 0.0f, 1.0f);
  // The world origin serves as a fixed mark. If it lands at x = 1.23 with texels of 0.05, the view
  // is shifted by 0.02 to bring it to 1.25. Only x and y matter, as z is depth.
  view = glm::translate(Matrix4(1.0f), Vector3(std::round(origin.x / texel) * texel - origin.x,
                                               std::round(origin.y / texel) * texel - origin.y, 0.0f)) *
         view;
  return glm::ortho(-radius, radius, -radius, radius, 0.0f, back + radius + CASTER_HEADROOM) * view;
}

Renderer::Renderer() : impl_(std::make_unique<Impl>()) { g_current = this; }
Renderer::~Renderer() {
  if (g_current == this) g_current = nullptr;
}

std::unique_ptr<Renderer> Renderer::Create(std::string* error) {
  // Held by the unique_ptr from the start, so a failed build destroys the half-made renderer and
  // frees the programs already linked.
  std::unique_ptr<Renderer> r(new Renderer());
  Impl& m = *r->impl_;
  if (!m.lit.Build(Shaders::LIT_VERTEX, Shaders::LIT_FRAGMENT, error) ||
      !m.jelly.Build(Shaders::JELLY_VERTEX, Shaders::JELLY_FRAGMENT, error) ||
      !m.depth.Build(Shaders::DEPTH_VERTEX, Shaders::DEPTH_FRAGMENT, error) ||
      !m.particle.Build(Shaders::LIT_VERTEX, Shaders::PARTICLE_FRAGMENT, error))
    return nullptr;
  glVertexAttrib4f(8, 1.0f, 1.0f, 1.0f, 1.0f);
  const GLubyte* name = glGetString(GL_RENDERER);
  // glGetString can return null, and a std::string or C string function must not be given that.
  QualitySettings::UseDriverDefaults(name ? reinterpret_cast<const char*>(name) : "");
  return r;
}

const Renderer::FrameStats& Renderer::LastStats() const { return impl_->stats; }

void Renderer::Draw(SceneManager& scenes, const Camera& camera, const Vector2& viewport) {
  Impl& m = *impl_;
  // Kept as a Ref, so LastCamera can tell when the camera has gone.
  m.lastCamera = Ref<Camera>(const_cast<Camera*>(&camera));
  m.stats = FrameStats{};
  const RenderSettings& rs = RenderSettings::Current();
  const Transform& eye = *camera.GetTransform();
  // A viewport of zero height would divide by zero; the aspect falls back to 1.
  const float aspect = viewport.y > 0.0f ? viewport.x / viewport.y : 1.0f;
  const Matrix4 projection = glm::perspective(glm::radians(camera.FieldOfView()), aspect, NEAR_PLANE, FAR_PLANE);
  const Matrix4 viewProjection = projection * ViewOf(eye);
  const int mapSize = QualitySettings::ShadowMapSize();
  const Vector3 focus = FocusOf(eye);
  const Matrix4 lightViewProjection = LightViewProjection(focus, rs, mapSize);

  RenderList::View view{viewProjection, eye.Position(), eye.Forward()};
  view.layers = camera.CullingMask();
  m.list.Build(scenes, view, &lightViewProjection);
  drawn_ = m.list.renderers;
  // Whatever the caller has bound is the frame's destination: 0 for the window, another for a
  // picture from DrawToImage. It is read before the helpers below rebind framebuffers.
  GLint target = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
  // The window's frame is multisampled when the quality asks for it; pictures never are.
  const int width = static_cast<int>(viewport.x), height = static_cast<int>(viewport.y);
  const bool multisampled = target == 0 && QualitySettings::Multisampling() > 1 &&
                            m.EnsureMultisample(width, height, QualitySettings::Multisampling());
  const GLuint drawTarget = multisampled ? m.msaaFbo : static_cast<GLuint>(target);
  // Uploaded once for the shadow, main and particle passes, whose ranges all index this same
  // store.
  m.UploadInstances(m.list, m.sceneInstances);

  // Shadow pass: depth only, both faces (thin and open casters too), offset against acne.
  const bool shadowOn = !m.list.shadow.empty() && m.EnsureShadowMap(mapSize);
  if (shadowOn) {
    glBindFramebuffer(GL_FRAMEBUFFER, m.shadowFbo);
    glViewport(0, 0, m.shadowSize, m.shadowSize);
    // The depth mask also governs glClear, so it must be on or the old shadows would stay in the
    // map.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.0f);
    glUseProgram(m.depth.id);
    glUniformMatrix4fv(m.depth.viewProjection, 1, GL_FALSE, &lightViewProjection[0][0]);
    for (const RenderList::Batch& b : m.list.shadow)
      if (const GpuMesh* g = m.Upload(b.mesh)) m.DrawInstanced(*g, b.first, b.count);
    glDisable(GL_POLYGON_OFFSET_FILL);
    // Taken before the main pass adds its own calls, so it holds the shadow pass alone.
    m.stats.shadowDrawCalls = m.stats.drawCalls;
  }
  // Bound outside the block above because EnsureShadowMap and EnsureMultisample can change the
  // binding even when they fail.
  glBindFramebuffer(GL_FRAMEBUFFER, drawTarget);

  glViewport(0, 0, static_cast<GLsizei>(viewport.x), static_cast<GLsizei>(viewport.y));
  // The constant value for attribute 8 is context state, not part of a vertex array, so it is set
  // again in case something else changed it.
  glVertexAttrib4f(8, 1.0f, 1.0f, 1.0f, 1.0f);
  glClearColor(rs.skyColor.x, rs.skyColor.y, rs.skyColor.z, 1.0f);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glActiveTexture(GL_TEXTURE0);
  // Bound for sampling only once the shadow framebuffer is no longer the target; reading a texture
  // while drawing into it is undefined.
  glBindTexture(GL_TEXTURE_2D, shadowOn ? m.shadowTexture : 0);
  // Both programs are prepared up front because DrawBatches switches between them without setting
  // lighting again.
  m.SetLighting(m.jelly, rs, eye.Position(), focus, viewProjection, lightViewProjection, shadowOn);
  m.SetLighting(m.lit, rs, eye.Position(), focus, viewProjection, lightViewProjection, shadowOn);
  m.DrawBatches(m.list);

  // Particles last: blended, unsorted among themselves, writing no depth.
  if (m.list.particleCount > 0)
    if (const GpuMesh* g = m.Upload(m.particleMesh)) {
      m.SetLighting(m.particle, rs, eye.Position(), focus, viewProjection, lightViewProjection, false);
      SetVector3(m.particle.boundsCenter, g->boundsCenter);
      SetVector3(m.particle.boundsHalf, g->boundsHalf);
      glEnable(GL_BLEND);
      glDepthMask(GL_FALSE);
      Impl::SetCulling(*g, true);
      m.DrawInstanced(*g, m.list.particleFirst, m.list.particleCount);
    }
  // The defaults are restored here, as DrawBatches may have ended on a blended batch with depth
  // writes off.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindVertexArray(0);
  m.stats.instances = static_cast<int>(m.list.instances.size());
  // Runs before the resolve below, so the overlays are drawn into the same multisampled buffer and
  // reach the window with the scene.
  DrawOverlays(viewport);
  if (multisampled) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m.msaaFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A multisample resolve in OpenGL ES 3.0 requires the same rectangle on both sides, so it
    // cannot scale.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  glFlush();
  // Checking the whole cache each frame would be wasted work; GPU copies of dead meshes may
  // therefore linger for up to 300 draws.
  if (++m.framesSincePurge >= 300) {
    m.framesSincePurge = 0;
    m.Purge();
  }
}

void Renderer::DrawModels(const ModelPass& pass) {
  Impl& m = *impl_;
  // Returns before touching any GL state, so an empty or scrolled-away rectangle costs nothing.
  if (pass.viewport.z < 1 || pass.viewport.w < 1 || pass.scissor.z < 1 || pass.scissor.w < 1) return;
  RenderList::View view{pass.viewProjection, pass.eye, pass.forward};
  view.alpha = pass.alpha;
  // Uses a list of its own, so the scene's list from the current Draw stays intact.
  m.models.Build(pass.roots, view, nullptr);
  if (m.models.main.empty()) return;
  m.UploadInstances(m.models, m.modelInstances);
  RenderSettings rs;
  rs.toLight = pass.toLight;
  rs.lightColor = pass.lightColor;
  rs.skyAmbient = pass.skyAmbient;
  rs.groundAmbient = pass.groundAmbient;
  // No fog this close.
  rs.fogStart = rs.fogEnd = 1e9f;
  // Saved because the overlays drawn after this one still rely on the full viewport.
  GLint full[4];
  glGetIntegerv(GL_VIEWPORT, full);
  glViewport(pass.viewport.x, pass.viewport.y, pass.viewport.z, pass.viewport.w);
  // glClear obeys the scissor but not the viewport, so the scissor must be set before the depth
  // clear or the depth of the whole target would be wiped.
  glEnable(GL_SCISSOR_TEST);
  glScissor(pass.scissor.x, pass.scissor.y, pass.scissor.z, pass.scissor.w);
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glVertexAttrib4f(8, 1.0f, 1.0f, 1.0f, 1.0f);
  const Vector3 focus = pass.eye + pass.forward;
  for (Program* p : {&m.jelly, &m.lit}) {
    m.SetLighting(*p, rs, pass.eye, focus, pass.viewProjection, Matrix4(1.0f), false);
    // Has to follow SetLighting, which resets both values and puts this program in use.
    glUniform1f(p->opacity, pass.alpha);
    SetColor3(p->rimColor, pass.rimColor);
  }
  m.DrawBatches(m.models);
  // Returns to the state DrawOverlays set up: no depth test or writes, no culling, alpha blending
  // on. The program in use is not restored.
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glViewport(full[0], full[1], full[2], full[3]);
  glBindVertexArray(0);
}

Renderer* Renderer::Current() { return g_current; }

int Renderer::AddOverlayDrawer(OverlayDrawer drawer, int order) {
  auto& list = Overlays();
  const int id = ++g_nextOverlay;
  // upper_bound finds the place after equal orders: adding 5 to 0, 5, 10 puts it between 5 and 10.
  auto at = std::upper_bound(list.begin(), list.end(), order, [](int o, const Overlay& x) { return o < x.order; });
  list.insert(at, Overlay{id, order, std::move(drawer)});
  return id;
}

// An unknown id, or one already removed, changes nothing.
void Renderer::RemoveOverlayDrawer(int id) {
  auto& list = Overlays();
  list.erase(std::remove_if(list.begin(), list.end(), [id](const Overlay& o) { return o.id == id; }), list.end());
}

void Renderer::DrawOverlays(const Vector2& viewport) {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  // A copy: a drawer may add or remove drawers.
  const std::vector<Overlay> list = Overlays();
  // Because of the copy, a drawer removed by an earlier one still runs this time, and one added
  // now first runs at the next Draw.
  for (const Overlay& o : list) o.draw(viewport);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
  glUseProgram(0);
}

// Goes through the ordinary Draw, so overlays appear in the picture, and LastCamera, LastDrawCount
// and LastStats describe it afterwards. `out` is written only on success.
bool Renderer::DrawToImage(SceneManager& scenes, const Camera& camera, int width, int height, ImageIO::Image& out,
                           std::string* error) {
  std::unique_ptr<RenderTarget> target = RenderTarget::Create(width, height, error);
  if (!target) return false;
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  target->Bind();
  Draw(scenes, camera, Vector2(static_cast<float>(width), static_cast<float>(height)));
  out = target->Read();
  // Puts the caller's framebuffer back before the temporary target is destroyed on return.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  return true;
}

const Camera* Renderer::LastCamera() const { return impl_->lastCamera.Get(); }
