/*
 * Builds the damaged-table error. The finding names the directory and the problem, and what()
 * appends a reindex command using the directory's stem, which is "foo" for "foo.lance".
 */
#include "dravik/semantic/runtime/damaged_table.h"

namespace dravik::semantic {
namespace {

std::string finding_of(const std::filesystem::path& dir, const std::string& problem) {
  return "vector table " + dir.string() + " is damaged: " + problem;
}

}  // namespace

DamagedTableError::DamagedTableError(const std::filesystem::path& dir, const std::string& problem)
    : RuntimeError(finding_of(dir, problem) + " — rebuild it with dravik reindex " +
                   dir.stem().string()),
      finding_(finding_of(dir, problem)) {}

}  // namespace dravik::semantic
