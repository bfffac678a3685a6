#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

// Runs the built game binary with `args` (a shell fragment), output and errors together, with
// the variables `env` ("NAME=value ...") set and in the folder `cwd` when they are given.
struct RunResult {
  int status = -1;
  std::string output;
};

inline RunResult RunWobble(const std::string& args, const std::string& env = "", const std::string& cwd = "") {
  const std::string binary = std::string(WOBBLE_BINARY_DIR) + "/wobble";
  RunResult r;
  if (!std::filesystem::exists(binary)) {
    ADD_FAILURE() << "no game binary at " << binary;
    return r;
  }
  const std::string command = (cwd.empty() ? "" : "cd '" + cwd + "' && ") + (env.empty() ? "" : "env " + env + " ") +
                              "'" + binary + "' " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  int raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}
