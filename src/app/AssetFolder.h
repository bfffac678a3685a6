#pragma once
#include <string>

// The game cannot play without its asset folder and the arena template in it; a run that
// finds neither refuses to start rather than play on built-in settings with no content.
// False with `error` naming the folder and what is missing.
bool CheckAssetFolder(const std::string& dir, std::string& error);
