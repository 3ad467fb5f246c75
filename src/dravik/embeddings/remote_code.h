// The one answer to a model that needs code from its repository.
#pragma once

#include <string>

namespace dravik::embeddings {

// Throws ValueError: `reason` says what in the model's files asks for its own
// code. Models are only ever read as data, also when the remote-code
// permission (DRAVIK_EMBEDDING_TRUST_REMOTE_CODE=1) is given.
[[noreturn]] void throw_remote_code_refused(const std::string& reason, bool trust_remote_code);

}  // namespace dravik::embeddings
