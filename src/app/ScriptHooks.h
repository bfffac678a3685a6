#pragma once

class UiScriptRunner;

// The game's numbers and objects that scripts wait on and look at (README, "UI scripts"): the
// cubes the jellies carry, the cubes delivered and built, the biggest jelly and the winning plate.
void AddGameScriptHooks(UiScriptRunner& runner);
