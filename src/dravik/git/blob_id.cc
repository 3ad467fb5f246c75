/*
 * Computes git blob ids by hashing the header "blob <size>" with its NUL, then the content, using
 * SHA-1 or SHA-256 as the length of a sample id chooses. blob_id hashes an in-memory copy;
 * file_blob_id streams the descriptor in 64 KiB blocks through whichever hash the variant holds.
 */
#include "dravik/git/blob_id.h"

#include <unistd.h>

#include <cerrno>
#include <variant>

#include "dravik/base/hash.h"

namespace dravik::git {

std::optional<std::string> blob_id(std::string_view bytes, std::string_view like) {
  if (like.size() != 40 && like.size() != 64) return std::nullopt;
  std::string object = "blob " + std::to_string(bytes.size());
  object += '\0';
  object.append(bytes);
  return like.size() == 40 ? sha1_hex(object) : sha256_hex(object);
}

std::optional<std::string> file_blob_id(int fd, std::uint64_t size, std::string_view like) {
  if (like.size() != 40 && like.size() != 64) return std::nullopt;
  std::variant<Sha1, Sha256> digest;
  // A default-constructed variant holds Sha1, its first alternative, so only a 64-digit id needs
  // an emplace.
  if (like.size() == 64) digest.emplace<Sha256>();
  const auto update = [&](std::string_view bytes) {
    std::visit([&](auto& stream) { stream.update(bytes); }, digest);
  };
  std::string header = "blob " + std::to_string(size);
  // std::string keeps a NUL at data()[size()], so size() + 1 hashes "blob 12" plus that NUL.
  update(std::string_view(header.data(), header.size() + 1));  // with its NUL
  char block[64 * 1024];
  std::uint64_t read = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    read += static_cast<std::uint64_t>(n);
    // The header already promised `size` bytes, so a longer file fails at once.
    if (read > size) return std::nullopt;
    update(std::string_view(block, static_cast<std::size_t>(n)));
  }
  // A shorter file ends the loop early and fails here.
  if (read != size) return std::nullopt;
  return std::visit([](const auto& stream) { return stream.hex_digest(); }, digest);
}

}  // namespace dravik::git
