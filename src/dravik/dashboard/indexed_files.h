// Whether a repository's index holds a file: the file view shows only what
// indexing took in, never the rest of the working tree (git's own files,
// ignored or untracked files, local secrets).
//
// A file is held when the live published snapshot records it as tracked
// (every tracked file has a syntax_files row, also one out of scope or of
// an unsupported language), or when the repository's vector table has rows
// for it (the semantic stage also reads untracked files that git does not
// ignore). Paths are compared exactly as indexing stored them: relative to
// the repository root, "/"-separated. Reads afresh on every call;
// thread-safe.
#pragma once

#include <string>

namespace dravik::server {
class ToolServer;
}

namespace dravik::dashboard {

// REQUIRES: `slug` satisfies the slug rule. Database failures other than a
// missing snapshot or table propagate.
bool index_holds_file(server::ToolServer& tools, const std::string& slug, const std::string& path);

}  // namespace dravik::dashboard
