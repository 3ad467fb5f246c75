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
// the lifeline. Once the program has exited it sends kExitMark and exits as
// the program did (with its status, or by its signal); it kills the whole
// group as soon as the runner's end of the lifeline closes: when the owner
// let go of the program or died. A lifeline that closes without kExitMark
// tells the runner that the supervisor was killed outright while the program
// ran; the runner then kills the group, which the unreaped supervisor's pid
// still names.
//
// Confinement: when the program's environment holds kConfinementVariable,
// the supervisor confines itself, and so the program and everything it
// starts, to the files the variable allows before it starts the program,
// and removes the variable from the program's environment. The value is one rule a line:
//   "r PATH"  PATH, and below it when it is a folder, may be read and run;
//   "w PATH"  PATH, and below it, may be read, run, written and created;
//   "guard"   use the fallback below even where the kernel confines.
// PATH is absolute; a path that does not exist is left out. Where the
// kernel offers Landlock, a ruleset does it; elsewhere (or with "guard") a
// node program is given kNodeGuardFile, found beside the supervisor, through
// NODE_OPTIONS' --require, and the variable is kept for it: the guard makes
// node refuse to open, read or list anything else (children of node are not
// confined then). A ruleset that cannot be applied fails the start.
//
// Private network: when the program's environment holds
// kPrivateNetworkVariable (a port), the supervisor listens on
// 127.0.0.1:<port> itself, starts the program in a network of its own
// (only a loopback device, where the program listens on the same port) and
// passes on only the requests whose head names the host 127.0.0.1 or
// localhost, each request of a connection checked (supervisor/network_guard.h); it removes the
// variable from the program's environment. When it cannot listen it writes
// why on standard error and exits with 1 as the program would; where the
// kernel refuses a network of its own, the program listens on the port
// itself and standard error says so.
#pragma once

namespace dravik::process::supervisor {

inline constexpr const char* kProgramName = "dravik-supervise";
inline constexpr int kLifelineFd = 3;
inline constexpr char kExitMark = 'x';
inline constexpr const char* kConfinementVariable = "DRAVIK_CONFINEMENT";
inline constexpr const char* kNodeGuardFile = "dravik-node-guard.js";
inline constexpr const char* kPrivateNetworkVariable = "DRAVIK_PRIVATE_NETWORK";

struct StartReport {
  int error = 0;  // 0: the program runs; else the errno of its failed start
};

}  // namespace dravik::process::supervisor
