// Helpers for the benchmarks: best of several runs by the wall clock, and
// what /proc says about a process.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../tests/e2e/shell.h"
#include "velmor/peer.h"

namespace bench {

template <class F>
double best_seconds(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

using e2e::sh;

// Keeps the optimiser from discarding a result.
template <class T>
inline void keep(const T& v) {
  asm volatile("" : : "g"(&v) : "memory");
}

// The number after `key` in a /proc file of key-value lines, in kB; 0 when
// absent.
inline long proc_kb(const std::string& file, const char* key) {
  std::ifstream in(file);
  std::string word;
  while (in >> word) {
    if (word == key) {
      long kb = 0;
      in >> kb;
      return kb;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

// A field of /proc/<pid>/status in kB ("VmRSS:", "VmHWM:"); 0 when absent.
inline long status_kb(pid_t pid, const char* field) {
  return proc_kb("/proc/" + std::to_string(pid) + "/status", field);
}

// Every process below `root` (web, network and sandbox helpers).
inline std::vector<pid_t> descendants(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
      if (pid <= 0) continue;
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string stat((std::istreambuf_iterator<char>(in)), {});
      auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      long ppid = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2) children.emplace(ppid, pid);
    }
    ::closedir(d);
  }
  std::vector<pid_t> out, todo = {root};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    auto [a, b] = children.equal_range(p);
    for (auto it = a; it != b; ++it) {
      out.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return out;
}

// Proportional set size in kB: resident memory with each shared page split
// among the processes that map it, so fifty web processes do not count the
// same libraries fifty times.
inline long pss_kb(pid_t pid) { return proc_kb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:"); }

// A program's memory and its child processes' (web, network and sandbox
// helpers).
struct Memory {
  long own_kb = 0;        // the program itself (resident)
  long children_kb = 0;   // its web and helper processes (resident)
  long children_pss = 0;  // the same, proportional
};

inline Memory memory_of(pid_t pid) {
  Memory m;
  m.own_kb = status_kb(pid, "VmRSS:");
  for (pid_t c : descendants(pid)) {
    m.children_kb += status_kb(c, "VmRSS:");
    m.children_pss += pss_kb(c);
  }
  return m;
}

#ifdef VELMOR_SOURCE_DIR
// An empty page; the page library still greets the backend on it.
inline const std::string kBlankPage = std::string(VELMOR_SOURCE_DIR) + "/bench/baseline/blank.html";
#endif

#ifdef VELMOR_LAUNCHER_PATH
// How the benchmarks start the launcher on `page`: the built launcher, no
// history kept (a long run would only grow it).
inline velmor::peer::LaunchOptions launch_options(std::string page = kBlankPage) {
  velmor::peer::LaunchOptions o;
  o.launcher = VELMOR_LAUNCHER_PATH;
  o.page = std::move(page);
  o.keep_history = false;
  return o;
}
#endif

}  // namespace bench
