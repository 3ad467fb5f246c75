// Confining the program the supervisor starts to the files its environment
// allows (the rules of kConfinementVariable in supervisor_protocol.h).
//
// Runs in the supervisor's exec step, a single-threaded process about to
// execute the program: Landlock restricts the calling thread and what it
// executes, so nothing else may run in the process.
#pragma once

namespace dravik::process::supervisor {

// Applies the rules of kConfinementVariable in `environ`, if any: a Landlock
// ruleset, or the node guard set up in the environment (which may then be
// reallocated). Returns 0, or the errno of the step that failed.
int confine_from_environment();

}  // namespace dravik::process::supervisor
