// What model views cost: a horizontal list of skin-like cells (a white panel, a model view with
// a jelly wearing a part, a check mark), drawn offscreen on this machine's GL (run with
// LP_NUM_THREADS=4 on the software driver, about a mid-range phone's worth).
//
//   LP_NUM_THREADS=4 bench_ui_models [--cells N] [--frames F] [--size WxH] [--out FILE]
//
// The interface overlay is timed each frame (the draw list built and drawn, up to a glFinish),
// frames with the views on and off alternating; the difference is the models' cost. The list
// holds N cells (default 9) 400 units apart, of which about three are on screen: the others must
// cost nothing. --out writes the last frame with the views on as PNG.
#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Assets.h"
#include "platform/assets/ImageIO.h"
#include "platform/base/Log.h"
#include "platform/device/Input.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/OffscreenContext.h"
#include "platform/render/RenderTarget.h"
#include "platform/render/Renderer.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiDrawList.h"
#include "platform/ui/UiRenderer.h"

namespace {
using Clock = std::chrono::steady_clock;

GameObject* Model(GameObject* parent, MeshPtr mesh, MaterialPtr material) {
  GameObject* go = GameObject::Create("Model", parent->GetTransform());
  go->SetLayer(Camera::UI_LAYER);
  auto* r = go->AddComponent<MeshRenderer>();
  r->SetMesh(std::move(mesh));
  r->SetSharedMaterial(std::move(material));
  r->SetCastShadows(false);
  return go;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  int cells = 9, frames = 200, width = 540, height = 1170;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cells" && i + 1 < argc) {
      cells = std::clamp(std::atoi(argv[++i]), 1, 200);
    } else if (a == "--frames" && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--size" && i + 1 < argc && std::sscanf(argv[++i], "%dx%d", &width, &height) == 2) {
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--cells N] [--frames F] [--size WxH] [--out FILE]\n", argv[0]);
      return 2;
    }
  }
  Log::SetQuiet(true);
  Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
  std::string error;
  auto context = OffscreenContext::Create(&error);
  std::unique_ptr<Renderer> renderer = context ? Renderer::Create(&error) : nullptr;
  std::unique_ptr<RenderTarget> target = renderer ? RenderTarget::Create(width, height, &error) : nullptr;
  std::unique_ptr<UiRenderer> ui = target ? UiRenderer::Create(&error) : nullptr;
  if (!ui) {
    std::fprintf(stderr, "cannot draw: %s\n", error.c_str());
    return 1;
  }
  const Vector2 size(static_cast<float>(width), static_cast<float>(height));
  Input::SetScreenSize(size);
  std::vector<double> overlayMs;
  bool timing = false;
  int models = 0;
  const int overlay = Renderer::AddOverlayDrawer(
      [&](const Vector2& viewport) {
        glFinish();
        const auto t0 = Clock::now();
        const UiDrawList list = UiRenderer::BuildList(viewport);
        ui->Draw(list, viewport);
        glFinish();
        if (!timing) return;
        overlayMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        models = 0;
        for (auto& b : list.batches) models += b.kind == UiDrawList::Batch::Kind::Model;
      },
      0);

  int status = 0;
  {
    Engine engine;
    std::string cellsJson;
    for (int i = 0; i < cells; ++i)
      cellsJson += std::string(i ? "," : "") + R"({"name": "Cell)" + std::to_string(i) +
                   R"(", "rect": {"size": [360, 420]}, "children": [
          {"name": "Back", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
           "image": {"sprite": "panel", "type": "sliced"}},
          {"name": "Model", "rect": {"size": [280, 280], "pos": [0, 40]}, "modelView": {}},
          {"name": "Check", "rect": {"anchor": [1, 1], "size": [90, 90], "pos": [-45, -45]},
           "image": {"sprite": "check", "color": "#3DCB6C"}}]})";
    GameObject* root = Layouts::LoadText(R"({"name": "C", "canvas": {}, "children": [
        {"name": "Back", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}, "image": {"color": "#8FC3F2"}},
        {"name": "List", "rect": {"anchorMin": [0, 0.5], "anchorMax": [1, 0.5], "size": [0, 480]}, "mask": true,
         "scrollSnap": {"cellStep": 400}, "children": [{"name": "Content", "rect": {"size": [360, 420]}, "children": [)" +
                                             cellsJson + "]}]}]}",
                                         "bench.json");
    if (!root) {
      std::fprintf(stderr, "the bench's layout does not load\n");
      return 1;
    }
    const MeshPtr body = Mesh::Sphere(2.0f, 20, 14), hat = Mesh::Cube(0.6f);
    auto jelly = std::make_shared<Material>("Jelly");
    jelly->SetShaderName("Jelly");
    jelly->SetRenderQueue(3000);
    jelly->SetColor("_MainColor", Color(0.43f, 0.78f, 1.0f, 0.7f));
    jelly->SetFloat("_Frequency", 8.0f);
    jelly->SetFloat("_WaveSpeed", 3.0f);
    jelly->SetFloat("_Amplitude", 0.05f);
    jelly->SetVector("_ImpactOrigin", Vector4(0.0f, -1.0f, 0.0f, 0.0f));
    auto part = std::make_shared<Material>();
    part->SetMainColor(Color(1.0f, 0.83f, 0.3f, 1.0f));
    std::vector<UiModelView*> views;
    for (int i = 0; i < cells; ++i) {
      GameObject* model = Ui::FindChild(root, "List/Content/Cell" + std::to_string(i) + "/Model");
      views.push_back(model->GetComponent<UiModelView>());
      GameObject* j = Model(model, body, jelly);
      Model(j, hat, part)->GetTransform()->SetLocalPosition(Vector3(0.0f, 1.1f, 0.0f));
    }
    Ui::FindChild(root, "List")->GetComponent<ScrollSnap>()->SetStartCell(cells / 2);
    Camera* camera = GameObject::Create("Camera")->AddComponent<Camera>();
    camera->SetScreenSize(size);
    engine.RunFrames(2);
    target->Bind();

    // Frames with the views and without them alternate, so a busy machine slows both alike.
    std::vector<double> times[2];
    int shown = 0;
    for (int f = 0; f < 2 * frames + 10; ++f) {
      const int pass = f % 2;
      for (UiModelView* v : views) v->SetEnabled(pass == 0);
      overlayMs.clear();
      timing = f >= 10;
      engine.Step();
      renderer->Draw(engine.Scenes(), *camera, size);
      if (!overlayMs.empty()) times[pass].push_back(overlayMs.back());
      if (pass == 0) shown = models;
    }
    timing = false;
    for (UiModelView* v : views) v->SetEnabled(true);
    renderer->Draw(engine.Scenes(), *camera, size);
    if (!out.empty() && !ImageIO::WritePng(out, target->Read(), error)) std::fprintf(stderr, "%s\n", error.c_str());
    const double medians[2] = {Median(times[0]), Median(times[1])};
    const char* threads = std::getenv("LP_NUM_THREADS");
    const GLubyte* name = glGetString(GL_RENDERER);
    std::printf("renderer: %s, LP_NUM_THREADS=%s, %dx%d, %d cells, %d frames\n",
                name ? reinterpret_cast<const char*>(name) : "?", threads ? threads : "(unset)", width, height, cells,
                frames);
    std::printf("overlay: %.2f ms median with the views, %.2f ms without; %d views drawn of %d (%.2f ms each)\n",
                medians[0], medians[1], shown, cells, shown ? (medians[0] - medians[1]) / shown : 0.0);
    // With more cells than the screen holds, those off it must draw nothing.
    status = shown > 0 && (cells < 6 || shown < cells) ? 0 : 1;
    if (status) std::fprintf(stderr, "expected the views on screen drawn and no others\n");
  }
  Renderer::RemoveOverlayDrawer(overlay);
  ui.reset();
  target.reset();
  renderer.reset();
  return status;
}
