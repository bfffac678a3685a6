#pragma once
#include <GLES3/gl3.h>

#include <string>

// Shader programs for every drawer of the engine (the scene's passes, the interface).
namespace GlProgram {
// Compiles and links a vertex and a fragment shader; 0 with the driver's log in `error` when
// either does not compile or they do not link.
GLuint Link(const char* vertex, const char* fragment, std::string* error);
}  // namespace GlProgram
