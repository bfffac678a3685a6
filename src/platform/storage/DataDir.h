#pragma once
#include <string>

// $XDG_DATA_HOME/wobble-arena when XDG_DATA_HOME is set and non-empty, else $HOME/.local/share/wobble-arena.
// Empty when neither variable gives a path.
std::string DefaultDataDir();
// Creates the directory and any missing parents with mode 0700. A directory that exists keeps its
// mode; one that other users can write to is named in a warning. False (logged) if it cannot be
// made or something other than a directory is in the way.
bool EnsurePrivateDir(const std::string& path);
