/*
 * Hashes a unit's inputs into a hex SHA-256: the project, then each tree path in the map's sorted
 * order, with its content hash when the index documents it and its surface digest otherwise.
 */
#include "dravik/foreman/scip/typescript_units.h"

#include <string_view>

#include "dravik/base/hash.h"

namespace dravik::foreman {

std::string typescript_unit_signature(const std::map<std::string, TypeScriptFileState>& files,
                                      const std::string& project,
                                      const std::set<std::string>& documents) {
  Sha256 digest;
  // Each piece is ended by a NUL, which none holds.
  auto piece = [&](std::string_view text) {
    digest.update(text);
    digest.update(std::string_view("\0", 1));
  };
  piece(project);
  for (const auto& [path, state] : files) {
    piece(path);
    // The tag keeps a content hash from matching an equal surface digest of another file.
    if (documents.contains(path)) {
      piece("document");
      piece(state.content);
    } else {
      piece("surface");
      piece(state.surface);
    }
  }
  return digest.hex_digest();
}

}  // namespace dravik::foreman
