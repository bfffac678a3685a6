/*
 * Defines the small sets of named values the game code shares, and turns three of them into text
 * without failing on a value outside the set.
 */
#pragma once

// Enumerations shared across the game (integer values in declaration order, from 0).
enum class GameState { READY, GAME, GAME_HALF_TIME, GAME_MORE_TIME, END };
enum class GameResult { WIN, LOSE, DRAW };
enum class TeamType { BLUE, RED };
enum class CameraType { LOBBY, PLAY_GAME, END_GAME };
enum class ColorGroupType { CUBE, GROUND, WALL };
// SaveManager stores the member's integer, so moving START_CUBE away from 0 would make records
// that already hold 0 fail on that field.
enum class UpgradeType { START_CUBE };

inline const char* ToString(GameState s) {
  switch (s) {
    case GameState::READY: return "READY";
    case GameState::GAME: return "GAME";
    case GameState::GAME_HALF_TIME: return "GAME_HALF_TIME";
    case GameState::GAME_MORE_TIME: return "GAME_MORE_TIME";
    case GameState::END: return "END";
  }
  return "READY";
}
inline const char* ToString(GameResult r) {
  switch (r) {
    case GameResult::WIN: return "WIN";
    case GameResult::LOSE: return "LOSE";
    case GameResult::DRAW: return "DRAW";
  }
  return "DRAW";
}
// Anything but BLUE reads as RED.
inline const char* ToString(TeamType t) { return t == TeamType::BLUE ? "BLUE" : "RED"; }
