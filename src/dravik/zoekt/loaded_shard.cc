/*
 * Loads a shard file into memory, keeping each document's content beside an ASCII-lowered copy and
 * totalling the content bytes.
 */
#include "dravik/zoekt/loaded_shard.h"

#include "dravik/zoekt/shard_file.h"

namespace dravik::zoekt {

// Only bytes A-Z change, so UTF-8 sequences pass through untouched; "ABc1" becomes "abc1".
std::string fold_ascii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

LoadedShard load_shard(const std::filesystem::path& path) {
  ShardContents contents = read_shard(path);
  LoadedShard shard{std::move(contents.repository), std::move(contents.commit), {}, 0};
  shard.documents.reserve(contents.documents.size());
  for (Document& document : contents.documents) {
    shard.content_bytes += static_cast<std::int64_t>(document.content.size());
    // Must be computed before the content is moved into the shard below.
    std::string folded = fold_ascii(document.content);
    shard.documents.push_back(
        {std::move(document.path), std::move(document.content), std::move(folded)});
  }
  return shard;
}

}  // namespace dravik::zoekt
