#include "dravik/git/blob_id.h"

#include "dravik/base/hash.h"

namespace dravik::git {

std::optional<std::string> blob_id(std::string_view bytes, std::string_view like) {
  if (like.size() != 40 && like.size() != 64) return std::nullopt;
  std::string object = "blob " + std::to_string(bytes.size());
  object += '\0';
  object.append(bytes);
  return like.size() == 40 ? sha1_hex(object) : sha256_hex(object);
}

}  // namespace dravik::git
