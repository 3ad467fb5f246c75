// The chunk texts of a repository's source files, cut as the semantic stage
// cuts them: the corpus the embedding and tokenizer benchmarks run on.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "dravik/chunker/chunk_file.h"
#include "dravik/chunker/languages.h"
#include "dravik/chunker/source_files.h"
#include "dravik/syntax/parser_pool.h"

// At most `limit` chunks, in file order.
inline std::vector<std::string> chunk_texts(const std::filesystem::path& repo,
                                            size_t limit = std::numeric_limits<size_t>::max()) {
  std::vector<std::string> texts;
  dravik::syntax::ParserPool pool;
  for (const auto& file : dravik::chunker::iter_source_files(repo)) {
    std::ifstream in(file.path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    const std::string language = dravik::chunker::language_for(file.rel_path).value_or("");
    dravik::chunker::ChunkFileOptions options;
    options.pool = &pool;
    for (auto& chunk :
         dravik::chunker::chunk_file(file.rel_path, data.str(), "", language, options)) {
      texts.push_back(std::move(chunk.content));
      if (texts.size() == limit) return texts;
    }
  }
  return texts;
}
