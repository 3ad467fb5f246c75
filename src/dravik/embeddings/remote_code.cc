/*
 * Builds and throws the single error given for any model that asks to run code from its
 * repository.
 */
#include "dravik/embeddings/remote_code.h"

#include "dravik/base/error.h"

namespace dravik::embeddings {

void throw_remote_code_refused(const std::string& reason, bool trust_remote_code) {
  std::string message = reason +
                        " — this model needs code from its repository, and dravik never runs code "
                        "that comes with a model";
  // The permission only adds a note to the message and never changes the outcome.
  if (trust_remote_code) message += " (DRAVIK_EMBEDDING_TRUST_REMOTE_CODE=1 does not change that)";
  throw ValueError(message + "; choose a BERT or XLM-RoBERTa sentence-transformers model");
}

}  // namespace dravik::embeddings
