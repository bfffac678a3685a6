#pragma once
#include <string>

class Camera;
class Engine;
class Window;

// The app in the window on real time, from `firstScene` on, until the window is closed (or
// Escape is pressed): the player taps every screen and steers with the mouse or a finger. With
// vsync off, frames are paced by the target frame rate. Returns the exit status.
int RunWindowed(Engine& engine, Window& window, const std::string& firstScene, bool vsync);

// The camera a frame is drawn from: the match's camera rig when there is one, else the first
// enabled camera of the active scene, else a plain camera that looks at nothing, so that a scene
// without a camera (the splash) shows its screens on the clear colour.
Camera* ViewCamera(Engine& engine);
