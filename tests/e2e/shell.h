// Standard output of a shell command, for the tests and the benchmarks.
#pragma once

#include <cstdio>
#include <string>

namespace e2e {

// Standard output of `cmd` run by the shell, without its last line feeds.
inline std::string sh(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace e2e
