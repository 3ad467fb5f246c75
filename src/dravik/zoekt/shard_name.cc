/*
 * Builds and recognises shard file names. shard_file_name escapes the repository and appends the
 * version and a zero-padded number. repo_part parses a name from the right: it peels ".zoekt",
 * then a five-digit number, then "_v" and its digits. Because of that order, the escaped
 * repository may itself contain dots, underscores or "_v". is_shard_file_name and is_shard_of both
 * rely on repo_part, and is_shard_of compares escaped forms, so nothing is ever unescaped.
 */
#include "dravik/zoekt/shard_name.h"

#include <unistd.h>

#include <cstdio>

namespace dravik::zoekt {
namespace {

// Escaping "%" as well keeps the result unambiguous. "a/b" gives "a%2Fb", while a repository
// literally named "a%2Fb" gives "a%252Fb", so two distinct names never share a file name.
std::string escaped_repo(std::string_view repo) {
  std::string out;
  for (const char c : repo) {
    if (c == '%') {
      out += "%25";
    } else if (c == '/') {
      out += "%2F";
    } else {
      out += c;
    }
  }
  return out;
}

bool all_digits(std::string_view text) {
  // Empty text is rejected, so a bare "_v" or a trailing "." with no digits does not pass.
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The escaped repository part of a finished shard name, or nullopt when the
// name does not have the shard shape.
std::optional<std::string_view> repo_part(std::string_view file_name) {
  constexpr std::string_view kSuffix = ".zoekt";
  if (!file_name.ends_with(kSuffix)) return std::nullopt;
  std::string_view stem = file_name.substr(0, file_name.size() - kSuffix.size());
  // rfind takes the last dot, so dots inside the repository stay in the stem. For
  // "a.b_v1.00003.zoekt": stem "a.b_v1.00003", number "00003", then stem "a.b_v1", version_mark 3,
  // result "a.b".
  const size_t number_dot = stem.rfind('.');
  if (number_dot == std::string_view::npos) return std::nullopt;
  const std::string_view number = stem.substr(number_dot + 1);
  if (number.size() != 5 || !all_digits(number)) return std::nullopt;
  stem = stem.substr(0, number_dot);
  const size_t version_mark = stem.rfind("_v");
  // A mark at position 0 would leave an empty repository part.
  if (version_mark == std::string_view::npos || version_mark == 0) return std::nullopt;
  if (!all_digits(stem.substr(version_mark + 2))) return std::nullopt;
  return stem.substr(0, version_mark);
}

}  // namespace

std::string shard_file_name(std::string_view repo, int number) {
  char tail[32];
  // %05d pads to the five digits that repo_part requires. A number above 99999 would print six
  // digits and would not be recognised.
  std::snprintf(tail, sizeof tail, "_v%d.%05d.zoekt", SHARD_FORMAT_VERSION, number);
  return escaped_repo(repo) + tail;
}

std::string temporary_shard_name(std::string_view final_name) {
  // The process id gives writers in different processes distinct temporary names. The ".tmp"
  // ending makes is_shard_file_name reject these names, since they do not end in ".zoekt".
  return std::string(final_name) + "." + std::to_string(getpid()) + ".tmp";
}

bool is_shard_file_name(std::string_view file_name) { return repo_part(file_name).has_value(); }

bool is_shard_of(std::string_view file_name, std::string_view repo) {
  const auto part = repo_part(file_name);
  // The comparison is exact, so is_shard_of("ab_v1.00000.zoekt", "a") gets part "ab", which is not
  // equal to "a".
  return part && *part == escaped_repo(repo);
}

}  // namespace dravik::zoekt
