// A place in a repository's source: a file and a zero-based range in it.
#pragma once

#include <string>

namespace dravik::models {

struct Location {
  std::string path;  // repository-relative, "/"-separated
  int start_line = 0;
  int start_character = 0;
  int end_line = 0;
  int end_character = 0;

  bool operator==(const Location&) const = default;
};

}  // namespace dravik::models
