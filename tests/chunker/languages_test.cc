/*
 * Checks three chunker helpers: the map from a path's suffix to a language name, the token
 * estimate, and the lower-case hex SHA-256 digests used as file and content hashes.
 */
#include "dravik/chunker/languages.h"

#include <gtest/gtest.h>

#include "dravik/chunker/chunk.h"
#include "dravik/chunker/limits.h"

namespace dravik::chunker {
namespace {

TEST(LanguageFor, UsesTheExactCaseSuffixOfTheLastComponent) {
  // Only the last path component counts, and only its final dot: "run.tar.sh" maps by "sh",
  // "pkg.py/README" maps to nothing, case must match exactly ("Main.PY"), and a name that is all
  // suffix (".py") or ends in a dot gets no language.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"src/app.py", "python"},
      {"Main.PY", std::nullopt},
      {"types.d.ts", "typescript"},
      {"view.tsx", "tsx"},
      {"lib.h", "c"},
      {"run.tar.sh", "bash"},
      {".py", std::nullopt},
      {"dir/name.", std::nullopt},
      {"Makefile", std::nullopt},
      {"app.js", "javascript"},
      {"app.mjs", "javascript"},
      {"app.cjs", "javascript"},
      {"view.jsx", "javascript"},
      {"core.cc", "cpp"},
      {"core.hpp", "cpp"},
      {"tool.kts", "kotlin"},
      {"api.mts", "typescript"},
      {"notes.txt", std::nullopt},
      {"pkg.py/README", std::nullopt},
  };
  for (const auto& [path, language] : cases) EXPECT_EQ(language_for(path), language) << path;
}

// Code points, not bytes, are divided by four with integer division, so "ééé" (six bytes, three
// code points) estimates 0 and "abcdefg" estimates 1.
TEST(Tokens, CountsCodePointsDividedByFour) {
  const std::vector<std::pair<std::string, int>> cases{
      {"", 0}, {"abc", 0}, {"abcd", 1}, {"abcdefg", 1}, {"abcdefgh", 2}, {"ééé", 0}, {"éééé", 1},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(detail::tokens(text), expected) << text;
}

TEST(HashFile, IsLowerCaseHexSha256) {
  EXPECT_EQ(hash_file(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // make_chunk hashes its content argument, so a chunk of "abc" carries that text's digest.
  const Chunk chunk = detail::make_chunk("a.py", "python", "fh", "abc", 1, 2, "f");
  EXPECT_EQ(chunk.content_hash, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace dravik::chunker
