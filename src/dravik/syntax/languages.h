// The 17 language names and the file suffixes that select them.
// Immutable tables and pure functions; thread-safe.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dravik::syntax {

// Suffix (leading "." included, lower case) -> language name; 32 rows.
// A ".h" header is listed as C; whether it is parsed as C or C++ depends on
// its repository and its own parse (see is_c_header). A Python stub (".pyi")
// is Python: declarations of the module beside it.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 32> LANGUAGE_EXTENSIONS =
    {{
        {".py", "python"},
        {".pyi", "python"},
        {".js", "javascript"},
        {".jsx", "javascript"},
        {".mjs", "javascript"},
        {".cjs", "javascript"},
        {".ts", "typescript"},
        {".mts", "typescript"},
        {".cts", "typescript"},
        {".tsx", "tsx"},
        {".java", "java"},
        {".kt", "kotlin"},
        {".kts", "kotlin"},
        {".swift", "swift"},
        {".go", "go"},
        {".rb", "ruby"},
        {".rs", "rust"},
        {".c", "c"},
        {".h", "c"},
        {".cpp", "cpp"},
        {".cc", "cpp"},
        {".cxx", "cpp"},
        {".hpp", "cpp"},
        {".hh", "cpp"},
        {".hxx", "cpp"},
        {".cs", "csharp"},
        {".php", "php"},
        {".scala", "scala"},
        {".sc", "scala"},
        {".sh", "bash"},
        {".bash", "bash"},
        {".sql", "sql"},
    }};

// The language of a suffix (exact case), nullopt when it is not listed.
constexpr std::optional<std::string_view> language_of_suffix(std::string_view suffix) {
  for (const auto& [extension, language] : LANGUAGE_EXTENSIONS) {
    if (extension == suffix) return language;
  }
  return std::nullopt;
}

// The language of a repository-relative path by its suffix (exact case): the
// text from the last "." to the end, taken only when that "." lies after the
// last "/" and the last backslash. nullopt when absent or not listed.
std::optional<std::string> language_for_path(std::string_view path);

// True for a path whose suffix (as language_for_path takes it) is exactly
// ".h". Such a header is C or C++: in a repository that holds C++ sources
// (any path selecting "cpp") it is C++ (language_for_path(path, true) gives
// "cpp"); otherwise it is captured as C and its parse decides
// (extract_c_header).
bool is_c_header(std::string_view path);

// language_for_path, with ".h" headers selecting "cpp" when `cpp_headers`.
std::optional<std::string> language_for_path(std::string_view path, bool cpp_headers);

}  // namespace dravik::syntax
