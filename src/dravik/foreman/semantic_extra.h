// The optional semantic component: is it installed, may we ask, install it.
//
// The component is the runtime plugin beside the dravik executable; the
// installer is the `dravik-extras` command that setup.sh puts next to dravik.
#pragma once

#include <string>

namespace dravik::foreman {

// True when the semantic runtime's file is absent (nothing is loaded).
bool semantic_extra_missing();
// True when standard input and then standard output are terminals.
bool at_interactive_tty();
// Runs the installer (600 s at most, output discarded); true on exit 0.
// False when it is not on PATH, cannot start, times out or fails.
bool install_semantic_extra();
// The install command a user can run by hand, as install_semantic_extra() runs it.
std::string semantic_install_command();

}  // namespace dravik::foreman
