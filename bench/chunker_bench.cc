// Measures chunking throughput over a repository's selected source files.
//
//   chunker_bench [repo]   (default: the current directory)
//
// Reads every selected file once, then reports, per pass over all files:
// the parse time of the files with definition rules, the chunking time of
// all files given those trees (what the indexing pipeline pays on top of its
// shared parse), and chunks per second. Then, per language, the chunk
// coverage: the share of definitions (the functions, methods and types the
// syntax layer declares) with at least 90% of their lines in one chunk at
// most 60 lines longer than they are.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dravik/base/text.h"
#include "dravik/chunker/chunk_file.h"
#include "dravik/chunker/languages.h"
#include "dravik/chunker/source_files.h"
#include "dravik/syntax/walk.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace chunker = dravik::chunker;

struct Input {
  std::string rel_path;
  std::string text;
  std::string language;
  bool has_rules = false;
};

struct Coverage {
  int covered = 0;
  int all = 0;
};

// Adds the definitions of one parsed file to `coverage`.
void add_coverage(Coverage& coverage, const Input& input, const dravik::syntax::Tree& tree,
                  const std::vector<chunker::Chunk>& chunks) {
  using dravik::symbols::DescriptorKind;
  for (const auto& symbol : dravik::syntax::walk_declarations(input.language, tree.root_node(),
                                                              input.text, input.rel_path, "")) {
    if (symbol.kind != DescriptorKind::METHOD && symbol.kind != DescriptorKind::TYPE) continue;
    const auto start = static_cast<int>(symbol.declaration.start_line) + 1;
    const int end = std::max(start, static_cast<int>(symbol.declaration.end_character == 0
                                                         ? symbol.declaration.end_line
                                                         : symbol.declaration.end_line + 1));
    const int lines = end - start + 1;
    bool covered = false;
    for (const chunker::Chunk& chunk : chunks) {
      const int shared = std::min(end, chunk.end_line) - std::max(start, chunk.start_line) + 1;
      const int length = chunk.end_line - chunk.start_line + 1;
      if (shared * 10 >= lines * 9 && length <= lines + 60) covered = true;
    }
    coverage.covered += covered ? 1 : 0;
    ++coverage.all;
  }
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string repo = argc > 1 ? argv[1] : ".";
  std::vector<Input> inputs;
  size_t bytes = 0;
  for (const chunker::SourceFile& file : chunker::iter_source_files(repo)) {
    std::ifstream in(file.path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    const std::string language = chunker::language_for(file.rel_path).value_or("");
    Input input{file.rel_path, dravik::text::decode_utf8_replace(data.str()), language,
                chunker::cut_along_definitions(language)};
    bytes += input.text.size();
    inputs.push_back(std::move(input));
  }

  constexpr int kPasses = 5;
  dravik::syntax::ParserPool pool;
  double parse_seconds = 0;
  double chunk_seconds = 0;
  size_t chunks = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    std::vector<std::optional<dravik::syntax::Tree>> trees(inputs.size());
    auto start = Clock::now();
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (inputs[i].has_rules) trees[i].emplace(pool.parse(inputs[i].language, inputs[i].text));
    }
    parse_seconds += seconds_since(start);

    start = Clock::now();
    for (size_t i = 0; i < inputs.size(); ++i) {
      chunker::ChunkFileOptions options{trees[i] ? &*trees[i] : nullptr, inputs[i].text, &pool};
      chunks +=
          chunker::chunk_file(inputs[i].rel_path, inputs[i].text, "", inputs[i].language, options)
              .size();
    }
    chunk_seconds += seconds_since(start);
  }

  std::map<std::string, Coverage> coverage;
  for (const Input& input : inputs) {
    if (input.language.empty()) continue;
    const dravik::syntax::Tree tree = pool.parse(input.language, input.text);
    chunker::ChunkFileOptions options{&tree, input.text, &pool};
    add_coverage(coverage[input.language], input, tree,
                 chunker::chunk_file(input.rel_path, input.text, "", input.language, options));
  }

  std::printf("files: %zu (%zu bytes), chunks per pass: %zu\n", inputs.size(), bytes,
              chunks / kPasses);
  std::printf("parse: %.3f ms per pass\n", parse_seconds * 1000 / kPasses);
  std::printf("chunk: %.3f ms per pass, %.0f chunks/s, %.1f MB/s\n", chunk_seconds * 1000 / kPasses,
              chunks / chunk_seconds, bytes * kPasses / chunk_seconds / 1e6);
  for (const auto& [language, c] : coverage) {
    std::printf("coverage %-10s %6d of %6d definitions (%.1f%%)\n", language.c_str(), c.covered,
                c.all, c.all ? 100.0 * c.covered / c.all : 0.0);
  }
  return 0;
}
