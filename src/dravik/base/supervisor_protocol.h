// What the process runner and its supervisor program, dravik-supervise,
// agree on.
//
// The runner starts the supervisor with posix_spawn as
//     dravik-supervise EXECUTABLE ARGV0 ARGV1 ...
// in the environment meant for the program, with the program's standard
// streams as 0, 1 and 2, and with one end of a Unix stream socket pair as
// descriptor kLifelineFd; the runner keeps the other end, close-on-exec,
// for as long as it answers for the program. The supervisor leads a process
// group of its own, starts the program in it and sends one StartReport over
// the lifeline. It then exits as the program exits (with its status, or by
// its signal), and kills the whole group as soon as the runner's end of the
// lifeline closes: when the owner let go of the program or died.
#pragma once

namespace dravik::process::supervisor {

inline constexpr const char* kProgramName = "dravik-supervise";
inline constexpr int kLifelineFd = 3;

struct StartReport {
  int error = 0;  // 0: the program runs; else the errno of its failed start
};

}  // namespace dravik::process::supervisor
