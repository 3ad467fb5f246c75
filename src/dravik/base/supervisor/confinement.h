// Confining the program the supervisor starts to the files its environment
// allows (the rules of kConfinementVariable in supervisor_protocol.h).
//
// Runs in the supervisor before it starts the program or any thread:
// Landlock restricts the calling thread and the threads and programs it
// starts afterwards, so nothing else may run in the process yet.
#pragma once

namespace dravik::process::supervisor {

// Applies the rules of kConfinementVariable in `environ`, if any: a Landlock
// ruleset, or the node guard set up in the environment (which may then be
// reallocated). Returns 0, or the errno of the step that failed.
int confine_from_environment();

}  // namespace dravik::process::supervisor
