// Measures chunking throughput over a repository's selected source files.
//
//   chunker_bench [repo]   (default: the current directory)
//
// Reads every selected file once, then reports, per pass over all files:
// the parse time of the files with definition rules, the chunking time of
// all files given those trees (what the indexing pipeline pays on top of its
// shared parse), and chunks per second.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dravik/base/text.h"
#include "dravik/chunker/chunk_file.h"
#include "dravik/chunker/languages.h"
#include "dravik/chunker/source_files.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace chunker = dravik::chunker;

struct Input {
  std::string rel_path;
  std::string text;
  std::string language;
  bool has_rules = false;
};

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

  std::printf("files: %zu (%zu bytes), chunks per pass: %zu\n", inputs.size(), bytes,
              chunks / kPasses);
  std::printf("parse: %.3f ms per pass\n", parse_seconds * 1000 / kPasses);
  std::printf("chunk: %.3f ms per pass, %.0f chunks/s, %.1f MB/s\n", chunk_seconds * 1000 / kPasses,
              chunks / chunk_seconds, bytes * kPasses / chunk_seconds / 1e6);
  return 0;
}
