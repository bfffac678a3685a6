// The renderer on the largest arena of the "Map" template mid-match, drawn offscreen on this
// machine's GL (software here: run with LP_NUM_THREADS=4, about a mid-range phone's worth).
//
//   LP_NUM_THREADS=4 bench_render [--seed S] [--at SECONDS] [--frames N] [--size WxH] [--overview]
//                                 [--no-ui] [--out FILE]
//
// The match is autoplayed headless to --at seconds (default 60), then N frames (default 300)
// are drawn at 540 × 1170 from the play camera while the match goes on; with --overview from
// high above the arena's middle instead, so that every wall, cube and jelly is in view. Each frame is timed from
// the start of Renderer::Draw to the end of glFinish, so the rasteriser's work is counted.
// Prints frames per second, draw calls (all passes, the shadow pass included), triangles and
// instances per frame. The match's screens are drawn over each frame as the game does (unless --no-ui),
// and their cost is printed apart: building the draw list from the widget tree, and the whole
// overlay (the list built and drawn, up to a glFinish, after one that ends the scene's work).
// --out writes the last frame as PNG.
#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Autopilot.h"
#include "app/CommandLine.h"
#include "app/GameScene.h"
#include "app/Services.h"
#include "app/WindowedGame.h"
#include "arena/ArenaTemplates.h"
#include "arena/StageSetting.h"
#include "core/GameManager.h"
#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/navigation/Pathfinding.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/OffscreenContext.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderTarget.h"
#include "platform/render/Renderer.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Prefab.h"
#include "platform/time/Time.h"
#include "platform/ui/UiDrawList.h"
#include "platform/ui/UiRenderer.h"
#include "presentation/CameraManager.h"

namespace {
using Clock = std::chrono::steady_clock;

// The "Map" template with every wall and cube draw passing: the most cubes it can make.
void RegisterLargestArena() {
  Assets::RegisterFactory<Prefab>(ArenaTemplates::MAP_KEY, [](std::string&) {
    StageSetting::Maze maze = ArenaTemplates::LoadMazeSetting();
    maze.WallPlacementThreshold = -1.0f;
    maze.CubePlacementThreshold = -1.0f;
    return ArenaTemplates::MakeArenaTemplate(maze);
  });
}

// Grows `box` by every renderer's world box under `go`.
void Encapsulate(const GameObject& go, Bounds& box, bool& any) {
  if (!go.ActiveSelf()) return;
  if (const auto* r = go.GetComponent<MeshRenderer>()) {
    const Bounds b = r->WorldBounds();
    if (!any) box = b;
    box.Encapsulate(b.Min());
    box.Encapsulate(b.Max());
    any = true;
  }
  const Transform* t = go.GetTransform();
  for (int i = 0; i < t->ChildCount(); ++i) Encapsulate(*t->GetChild(i)->GetGameObject(), box, any);
}

// High above the arena's middle, tilted a little, far enough back for the whole width.
void PlaceOverview(Camera& camera, Scene& scene, const Vector2& size) {
  Bounds box;
  bool any = false;
  for (const auto& root : scene.Roots()) Encapsulate(*root, box, any);
  const float aspect = size.x / size.y;
  const float half = std::max(box.size.x, box.size.z) * 0.5f;
  const float distance = half / (std::tan(glm::radians(30.0f)) * aspect) * 0.9f;
  const Vector3 dir = glm::normalize(Vector3(0.0f, -1.0f, 0.35f));
  Transform* t = camera.GetTransform();
  t->SetPosition(box.center - dir * distance);
  t->SetRotation(math::LookRotation(dir, Vector3(0.0f, 0.0f, 1.0f)));
  camera.SetFieldOfView(60.0f);
  camera.SetScreenSize(size);
}

struct Spread {
  double median = 0.0, p99 = 0.0, mean = 0.0;
};
Spread SpreadOf(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  for (double x : v) s.mean += x;
  s.mean /= static_cast<double>(v.size());
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  return s;
}

int CountParticles(const GameObject& go) {
  if (!go.ActiveSelf()) return 0;
  int n = 0;
  if (const auto* ps = go.GetComponent<ParticleSystem>()) n += ps->ParticleCount();
  const Transform* t = go.GetTransform();
  for (int i = 0; i < t->ChildCount(); ++i) n += CountParticles(*t->GetChild(i)->GetGameObject());
  return n;
}
}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 5;
  double at = 60.0;
  int frames = 300, width = 540, height = 1170;
  std::string out;
  bool overview = false, ui = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--at" && i + 1 < argc) {
      at = std::strtod(argv[++i], nullptr);
    } else if (a == "--frames" && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--size" && i + 1 < argc && std::sscanf(argv[++i], "%dx%d", &width, &height) == 2) {
    } else if (a == "--overview") {
      overview = true;
    } else if (a == "--no-ui") {
      ui = false;
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::fprintf(
          stderr, "usage: %s [--seed S] [--at SECONDS] [--frames N] [--size WxH] [--overview] [--no-ui] [--out FILE]\n",
          argv[0]);
      return 2;
    }
  }
  Log::SetQuiet(true);
  Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
  char tmpl[] = "/tmp/wobble-bench-render-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string error;
  auto context = OffscreenContext::Create(&error);
  if (!context) {
    std::fprintf(stderr, "no GL context: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<Renderer> renderer = Renderer::Create(&error);
  std::unique_ptr<RenderTarget> target = renderer ? RenderTarget::Create(width, height, &error) : nullptr;
  if (!target) {
    std::fprintf(stderr, "cannot draw: %s\n", error.c_str());
    return 1;
  }

  // The screens as the game draws them, timed apart.
  std::unique_ptr<UiRenderer> uiRenderer = ui ? UiRenderer::Create(&error) : nullptr;
  if (ui && !uiRenderer) {
    std::fprintf(stderr, "cannot draw the screens: %s\n", error.c_str());
    return 1;
  }
  std::vector<double> buildMs, overlayMs, idleMs;
  long uiTriangles = 0;
  bool timing = false;
  const int overlay =
      !ui ? 0
          : Renderer::AddOverlayDrawer(
                [&](const Vector2& viewport) {
                  glFinish();
                  const auto u0 = Clock::now();
                  const UiDrawList list = UiRenderer::BuildList(viewport);
                  const auto u1 = Clock::now();
                  uiRenderer->Draw(list, viewport);
                  glFinish();
                  if (!timing) return;
                  buildMs.push_back(std::chrono::duration<double, std::milli>(u1 - u0).count());
                  overlayMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - u0).count());
                  uiTriangles += uiRenderer->LastTriangleCount();
                },
                0);

  Random::InitState(seed);
  int status = 0;
  {
    Engine engine;
    PhysicsWorld physics;
    engine.AddSystem(&physics);
    engine.AddSystem(&Pathfinding::Instance());
    GameScene::Register();
    RegisterLargestArena();
    GameScene::CreatePersistentObjects();
    Options options;
    options.headless = true;
    options.autoplay = true;
    options.seed = seed;
    options.dataDir = dir;
    CreatePublisherServices(options);
    Autopilot::CreateForRoad(1);
    engine.Scenes().LoadScene(GameScene::GAME);
    while (Time::UnscaledTime() < at) engine.Step();

    const Vector2 size(static_cast<float>(width), static_cast<float>(height));
    std::vector<double> ms;
    long triangles = 0, calls = 0, shadowCalls = 0, instances = 0, particles = 0, drawn = 0;
    double gameMs = 0.0;
    target->Bind();
    timing = true;
    for (int f = 0; f < frames; ++f) {
      const auto g0 = Clock::now();
      engine.Step();
      gameMs += std::chrono::duration<double, std::milli>(Clock::now() - g0).count();
      CameraManager* cams = CameraManager::Instance();
      Camera* camera = cams ? cams->GetMainCamera() : nullptr;
      if (camera) camera->SetScreenSize(size);
      if (!camera) {
        std::fprintf(stderr, "no main camera\n");
        status = 1;
        break;
      }
      if (overview && engine.Scenes().ActiveScene()) PlaceOverview(*camera, *engine.Scenes().ActiveScene(), size);
      const auto t0 = Clock::now();
      renderer->Draw(engine.Scenes(), *camera, size);
      glFinish();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      const Renderer::FrameStats& st = renderer->LastStats();
      calls += st.drawCalls;
      shadowCalls += st.shadowDrawCalls;
      triangles += st.triangles;
      instances += st.instances;
      drawn += renderer->LastDrawCount();
      for (Scene* scene : {engine.Scenes().ActiveScene(), engine.Scenes().PersistentScene()})
        if (scene)
          for (const auto& root : scene->Roots()) particles += CountParticles(*root);
    }
    if (status == 0 && !ms.empty()) {
      double total = 0.0;
      for (double v : ms) total += v;
      std::vector<double> sorted = ms;
      std::sort(sorted.begin(), sorted.end());
      const double n = static_cast<double>(ms.size());
      const char* threads = std::getenv("LP_NUM_THREADS");
      const GLubyte* name = glGetString(GL_RENDERER);
      std::printf("renderer: %s, LP_NUM_THREADS=%s, %dx%d, seed %llu, frames %d from %.1f s, %s camera\n",
                  name ? reinterpret_cast<const char*>(name) : "?", threads ? threads : "(unset)", width, height,
                  static_cast<unsigned long long>(seed), frames, at, overview ? "overview" : "play");
      std::printf("frame: mean %.2f ms, median %.2f ms, p99 %.2f ms -> %.1f fps (game step %.2f ms a frame apart)\n",
                  total / n, sorted[sorted.size() / 2], sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)],
                  1000.0 * n / total, gameMs / n);
      std::printf(
          "per frame: %.1f draw calls (%.1f in the shadow pass), %.0f triangles, %.0f instances, %.0f "
          "renderers drawn, %.0f particles alive\n",
          calls / n, shadowCalls / n, triangles / n, instances / n, drawn / n, particles / n);
      const Spread build = SpreadOf(buildMs), drawn = SpreadOf(overlayMs), idle = SpreadOf(idleMs);
      if (ui)
        std::printf(
            "interface: draw list built %.2f ms median, %.2f ms p99; overlay (built and drawn) %.2f ms median, %.2f "
            "ms p99, %.2f ms mean (an idle glFinish in it: %.2f ms median); %.0f triangles\n",
            build.median, build.p99, drawn.median, drawn.p99, drawn.mean, idle.median, uiTriangles / n);
      std::printf("aims: >= 60 fps: %s; draw calls < 100: %s; interface < 2 ms: %s\n",
                  1000.0 * n / total >= 60.0 ? "met" : "NOT met", calls / n < 100.0 ? "met" : "NOT met",
                  !ui                  ? "not drawn"
                  : drawn.median < 2.0 ? "met"
                                       : "NOT met");
      if (!out.empty()) {
        std::string why;
        if (!ImageIO::WritePng(out, target->Read(), why)) std::fprintf(stderr, "%s\n", why.c_str());
      }
    }
    if (GameManager* gm = GameManager::Instance()) gm->CleanStage();
    engine.RemoveSystem(&Pathfinding::Instance());
    engine.RemoveSystem(&physics);
  }
  if (overlay) Renderer::RemoveOverlayDrawer(overlay);
  uiRenderer.reset();
  target.reset();
  renderer.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
