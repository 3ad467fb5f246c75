// A shard read into memory for searching: its documents with an ASCII
// lower-cased copy of each content for case-insensitive literal search.
// Immutable once loaded, so one instance is shared by concurrent searches.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dravik::zoekt {

struct IndexedDocument {
  std::string path;
  std::string content;
  std::string folded;  // content with A-Z lowered, byte for byte
};

struct LoadedShard {
  std::string repository;
  std::string commit;
  std::vector<IndexedDocument> documents;  // in path order
  std::int64_t content_bytes = 0;
};

// Reads the shard at `path` (see shard_file.h for what it throws).
LoadedShard load_shard(const std::filesystem::path& path);

// `text` with the ASCII letters A-Z lowered; every other byte unchanged.
std::string fold_ascii(std::string_view text);

}  // namespace dravik::zoekt
