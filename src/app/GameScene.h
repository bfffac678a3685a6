#pragma once

class GameManager;

// The scenes of the game, built in code. "Game" holds one match: the camera rig, the match
// screen with the stick, the player's jelly, the computer jellies' manager, the sound and the
// match hub, which loads the arena when it first becomes active.
namespace GameScene {
inline constexpr const char* SPLASH = "Splash";
inline constexpr const char* GAME = "Game";
inline constexpr const char* LOBBY = "Lobby";
// The app opens on the splash, which hands over to the lobby.
inline constexpr const char* START = SPLASH;

// Registers the scenes in build order (Splash, Lobby, Game) and everything they load by key
// (templates, asset types, layers).
void Register();
// The objects that live through every scene: the event bus, the object pool and the scene
// switcher with its loading screen.
void CreatePersistentObjects();
void BuildGame();
}  // namespace GameScene
