// Which places an answer lists first and which it leaves out: places in the
// code itself come before those in tests, fixtures, examples and benchmarks
// (symbols::is_test_path, the rule the name resolution ranks by too), and
// the "include_tests" and "path_prefix" arguments narrow a list.
//
// Plain values and pure functions; thread-safe.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "dravik/server/tool_arguments.h"
#include "dravik/symbols/test_paths.h"

namespace dravik::server {

class PlaceFilter {
 public:
  // Reads "include_tests" (a boolean) and "path_prefix" (a path relative to
  // the repository root, or null; "/" at its ends and "./" before it are
  // ignored, so "src" and "src/" both take src/ and nothing of "srcgen/").
  explicit PlaceFilter(const ToolArguments& args);

  // True when a place in `path` stays in the answer.
  bool accepts(std::string_view path) const;
  // True for a place known to lie in no file of the repository (a symbol
  // defined outside it): kept unless a path prefix was asked.
  bool accepts_outside() const { return !prefix_; }

 private:
  bool include_tests_;
  std::optional<std::string> prefix_;
};

// Moves the items of [first, last) that lie in tests after the others, each
// group keeping its order. path_of(item) -> std::string_view.
template <class Iterator, class PathOf>
void code_before_tests(Iterator first, Iterator last, PathOf path_of) {
  std::stable_partition(first, last,
                        [&](const auto& item) { return !symbols::is_test_path(path_of(item)); });
}

}  // namespace dravik::server
