/*
 * Reads process facts from /proc/<pid>/stat. read_state takes the state letter and parent pid, and
 * is_running turns them into running or ended. The public functions either poll that until a
 * deadline, or, in descendants, read every process once into a parent-to-child map and walk it
 * down from the given pid.
 */
#include "processes.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace dravik::testkit {
namespace {

// The default state '?' marks a process whose stat could not be read, which is_running counts as
// ended.
struct ProcessState {
  char state = '?';
  pid_t parent = 0;
};

// State and parent from /proc/<pid>/stat; state '?' once the process is gone.
ProcessState read_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  ProcessState found;
  if (!std::getline(stat, line)) return found;
  // The command name in parentheses may hold blanks; the fields follow it.
  const size_t close = line.rfind(')');
  // The state letter sits two characters after the last ')' and the parent pid four after it: in
  // "42 (a) b) S 1 ...", the state is 'S' and the parent is 1.
  if (close == std::string::npos || close + 4 > line.size()) return found;
  found.state = line[close + 2];
  found.parent = static_cast<pid_t>(std::stol(line.substr(close + 4)));
  return found;
}

bool is_running(const ProcessState& process) {
  return process.state != '?' && process.state != 'Z' && process.state != 'X';
}

}  // namespace

bool running(pid_t pid) { return is_running(read_state(pid)); }

bool stops(pid_t pid, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const ProcessState process = read_state(pid);
    // This is checked before is_running, because a stopped process still counts as running but is
    // exactly what the caller waits for.
    if (process.state == 'T') return true;
    if (!is_running(process) || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<pid_t> descendants(pid_t pid) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only numeric /proc entries are processes; names such as self are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t child = static_cast<pid_t>(std::stol(name));
    if (const ProcessState state = read_state(child); is_running(state)) {
      children.emplace(state.parent, child);
    }
  }
  std::vector<pid_t> found;
  std::vector<pid_t> pending = {pid};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    auto [begin, end] = children.equal_range(parent);
    for (auto it = begin; it != end; ++it) {
      found.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return found;
}

bool all_end(const std::vector<pid_t>& pids, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    bool any = false;
    for (pid_t pid : pids) any = any || running(pid);
    if (!any) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace dravik::testkit
