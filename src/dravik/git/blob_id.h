// The object id git gives a blob, computed from its bytes, to check that
// bytes read from a work tree are those of the blob an index entry names.
// Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravik::git {

// The lower-case hex id of a blob holding `bytes`, in the form of `like` (an
// object id of the repository): SHA-1 for 40 hex digits, SHA-256 for 64;
// nullopt when `like` has neither length.
std::optional<std::string> blob_id(std::string_view bytes, std::string_view like);

// The same for the `size` bytes of the file open at `fd`, read from its
// current offset block by block (never held whole); nullopt also when the
// file cannot be read or does not hold exactly `size` bytes.
std::optional<std::string> file_blob_id(int fd, std::uint64_t size, std::string_view like);

}  // namespace dravik::git
