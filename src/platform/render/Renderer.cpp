#include "platform/render/Renderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/render/CameraRig.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"

namespace {
Renderer* g_current = nullptr;

struct Overlay {
  int id;
  int order;
  Renderer::OverlayDrawer draw;
};
std::vector<Overlay>& Overlays() {
  static std::vector<Overlay> list;
  return list;
}
int g_nextOverlay = 0;

const char* VERTEX_SHADER = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
uniform mat4 uViewProjection;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
out vec3 vNormal;
void main() {
  vNormal = uNormalMatrix * aNormal;
  gl_Position = uViewProjection * uModel * vec4(aPosition, 1.0);
}
)";

const char* FRAGMENT_SHADER = R"(#version 300 es
precision mediump float;
in vec3 vNormal;
uniform vec4 uColor;
uniform vec3 uToLight;
out vec4 outColor;
void main() {
  float lit = max(dot(normalize(vNormal), uToLight), 0.0);
  outColor = vec4(uColor.rgb * (0.4 + 0.6 * lit), uColor.a);
}
)";

GLuint Compile(GLenum kind, const char* source, std::string* error) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    if (error) *error = std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

struct GpuMesh {
  std::weak_ptr<Mesh> source;  // the entry is stale once its mesh is gone
  GLuint vao = 0, vertices = 0, normals = 0, indices = 0;
  GLsizei count = 0;
};

struct Item {
  const MeshRenderer* renderer;
  Matrix4 model;
  Color color;
  float depth;
};

// A jelly's body keeps its tint in "_MainColor"; everything else in the main colour.
Color ColorOf(const Material* m) {
  if (!m) return Color(1.0f);
  auto it = m->Colors().find("_MainColor");
  return it != m->Colors().end() ? it->second : m->MainColor();
}

// Left-handed world (x right, y up, z forward) into GL's right-handed view looking down -z.
Matrix4 ViewOf(const Transform& t) {
  Matrix4 camera = glm::translate(Matrix4(1.0f), t.Position()) * glm::mat4_cast(t.Rotation());
  return glm::scale(Matrix4(1.0f), Vector3(1.0f, 1.0f, -1.0f)) * glm::inverse(camera);
}
}  // namespace

struct Renderer::Impl {
  GLuint program = 0;
  GLint viewProjection = -1, model = -1, normalMatrix = -1, color = -1, toLight = -1;
  std::unordered_map<const Mesh*, GpuMesh> meshes;
  std::vector<Item> opaque, translucent;
  int framesSincePurge = 0;
  Ref<Camera> lastCamera;

  ~Impl() {
    for (auto& [key, m] : meshes) Release(m);
    if (program) glDeleteProgram(program);
  }
  static void Release(GpuMesh& m) {
    glDeleteVertexArrays(1, &m.vao);
    GLuint buffers[] = {m.vertices, m.normals, m.indices};
    glDeleteBuffers(3, buffers);
  }

  const GpuMesh* Upload(const MeshPtr& mesh) {
    auto it = meshes.find(mesh.get());
    // A mesh freed and another made at its address: the old entry is replaced.
    if (it != meshes.end() && it->second.source.lock() == mesh) return &it->second;
    if (it != meshes.end()) {
      Release(it->second);
      meshes.erase(it);
    }
    if (mesh->vertices.empty() || mesh->indices.empty()) return nullptr;
    GpuMesh m;
    m.source = mesh;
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
    // A mesh without normals is lit as if it faced the light.
    std::vector<Vector3> normals = mesh->normals;
    normals.resize(mesh->vertices.size(), Vector3(0.0f, 1.0f, 0.0f));
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(normals.size() * sizeof(Vector3)), normals.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vector3), nullptr);
    glGenBuffers(1, &m.indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->indices.size() * sizeof(uint32_t)),
                 mesh->indices.data(), GL_STATIC_DRAW);
    m.count = static_cast<GLsizei>(mesh->indices.size());
    glBindVertexArray(0);
    return &(meshes[mesh.get()] = m);
  }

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

  void Gather(const GameObject& go, const Vector3& eye, const Vector3& forward) {
    if (!go.ActiveSelf()) return;
    for (const auto& comp : go.Components()) {
      const auto* r = dynamic_cast<const MeshRenderer*>(comp.get());
      if (!r || !r->Enabled() || !r->GetMesh()) continue;
      const Transform* t = go.GetTransform();
      const Color c = ColorOf(r->SharedMaterial().get());
      Item item{r, t->LocalToWorldMatrix(), c, glm::dot(t->Position() - eye, forward)};
      (c.w < 0.999f ? translucent : opaque).push_back(item);
    }
    const Transform* t = go.GetTransform();
    for (int i = 0; i < t->ChildCount(); ++i) Gather(*t->GetChild(i)->GetGameObject(), eye, forward);
  }

  void DrawItem(const Item& item) {
    const GpuMesh* m = Upload(item.renderer->GetMesh());
    if (!m) return;
    const glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(item.model)));
    glUniformMatrix4fv(model, 1, GL_FALSE, &item.model[0][0]);
    glUniformMatrix3fv(normalMatrix, 1, GL_FALSE, &normal[0][0]);
    glUniform4f(color, item.color.x, item.color.y, item.color.z, item.color.w);
    glBindVertexArray(m->vao);
    glDrawElements(GL_TRIANGLES, m->count, GL_UNSIGNED_INT, nullptr);
  }
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) { g_current = this; }
Renderer::~Renderer() {
  if (g_current == this) g_current = nullptr;
}

Renderer* Renderer::Current() { return g_current; }

int Renderer::AddOverlayDrawer(OverlayDrawer drawer, int order) {
  auto& list = Overlays();
  const int id = ++g_nextOverlay;
  auto at = std::upper_bound(list.begin(), list.end(), order, [](int o, const Overlay& x) { return o < x.order; });
  list.insert(at, Overlay{id, order, std::move(drawer)});
  return id;
}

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
  for (const Overlay& o : list) o.draw(viewport);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
  glUseProgram(0);
}

bool Renderer::DrawToImage(SceneManager& scenes, const Camera& camera, int width, int height, ImageIO::Image& out,
                           std::string* error) {
  if (width < 1 || height < 1 || width > 8192 || height > 8192) {
    if (error) *error = "picture size " + std::to_string(width) + "x" + std::to_string(height) + " out of range";
    return false;
  }
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLuint fbo = 0, buffers[2] = {0, 0};
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenRenderbuffers(2, buffers);
  glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
  glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    Draw(scenes, camera, Vector2(static_cast<float>(width), static_cast<float>(height)));
    out = ImageIO::Image(width, height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> rows(out.rgba.size());
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL reads bottom row first.
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
      std::copy_n(rows.data() + static_cast<size_t>(height - 1 - y) * stride, stride, out.At(0, y));
  } else if (error) {
    *error = "no offscreen framebuffer of " + std::to_string(width) + "x" + std::to_string(height);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glDeleteRenderbuffers(2, buffers);
  glDeleteFramebuffers(1, &fbo);
  return complete;
}

const Camera* Renderer::LastCamera() const { return impl_->lastCamera.Get(); }

std::unique_ptr<Renderer> Renderer::Create(std::string* error) {
  GLuint vs = Compile(GL_VERTEX_SHADER, VERTEX_SHADER, error);
  if (!vs) return nullptr;
  GLuint fs = Compile(GL_FRAGMENT_SHADER, FRAGMENT_SHADER, error);
  if (!fs) {
    glDeleteShader(vs);
    return nullptr;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    if (error) *error = std::string("shader link: ") + log;
    glDeleteProgram(program);
    return nullptr;
  }
  std::unique_ptr<Renderer> r(new Renderer());
  Impl& m = *r->impl_;
  m.program = program;
  m.viewProjection = glGetUniformLocation(program, "uViewProjection");
  m.model = glGetUniformLocation(program, "uModel");
  m.normalMatrix = glGetUniformLocation(program, "uNormalMatrix");
  m.color = glGetUniformLocation(program, "uColor");
  m.toLight = glGetUniformLocation(program, "uToLight");
  return r;
}

void Renderer::Draw(SceneManager& scenes, const Camera& camera, const Vector2& viewport) {
  Impl& m = *impl_;
  m.lastCamera = Ref<Camera>(const_cast<Camera*>(&camera));
  const Transform& eye = *camera.GetTransform();
  const float aspect = viewport.y > 0.0f ? viewport.x / viewport.y : 1.0f;
  const Matrix4 projection = glm::perspective(glm::radians(camera.FieldOfView()), aspect, 0.3f, 2000.0f);
  const Matrix4 viewProjection = projection * ViewOf(eye);

  m.opaque.clear();
  m.translucent.clear();
  for (Scene* scene : {scenes.PersistentScene(), scenes.ActiveScene()})
    if (scene)
      for (const auto& root : scene->Roots()) m.Gather(*root, eye.Position(), eye.Forward());
  // Far to near, so each translucent body shows what lies behind it.
  std::sort(m.translucent.begin(), m.translucent.end(), [](const Item& a, const Item& b) { return a.depth > b.depth; });

  glViewport(0, 0, static_cast<GLsizei>(viewport.x), static_cast<GLsizei>(viewport.y));
  glClearColor(0.55f, 0.75f, 0.95f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // The flip into GL's view turns windings around: both faces are drawn.
  glDisable(GL_CULL_FACE);
  glUseProgram(m.program);
  glUniformMatrix4fv(m.viewProjection, 1, GL_FALSE, &viewProjection[0][0]);
  const Vector3 toLight = glm::normalize(Vector3(0.3f, 1.0f, -0.5f));
  glUniform3f(m.toLight, toLight.x, toLight.y, toLight.z);

  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  for (const Item& item : m.opaque) m.DrawItem(item);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  for (const Item& item : m.translucent) m.DrawItem(item);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
  drawn_ = static_cast<int>(m.opaque.size() + m.translucent.size());
  DrawOverlays(viewport);
  glFlush();
  if (++m.framesSincePurge >= 300) {
    m.framesSincePurge = 0;
    m.Purge();
  }
}
