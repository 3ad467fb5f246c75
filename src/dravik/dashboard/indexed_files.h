// What the file view shows of a repository's file: only what indexing took
// in, never the rest of the working tree (git's own files, ignored or
// untracked files, local secrets), and only the bytes indexing read.
//
// A file is held when the live published snapshot records it as tracked
// (every tracked file has a syntax_files row, also one out of scope or of
// an unsupported language), or when the repository's vector table has rows
// for it (the semantic stage also reads untracked files that git does not
// ignore). Its source is the bytes whose hash the snapshot records, else
// those whose hash its vector rows record, read as server/snapshot_files.h
// reads them (the working tree while it holds them, else the snapshot's
// commit; never more than 8 MiB). A tracked file whose bytes the snapshot
// did not hash (a language it does not parse, a file over its size limit)
// shows the blob the snapshot's commit holds at its path, as large. Paths are compared exactly as
// indexing stored them: relative to the repository root, "/"-separated. Reads afresh on every call,
// through the process-wide source cache; thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dravik/registry/registered_repo.h"
#include "dravik/server/snapshot_files.h"

namespace dravik::server {
class ToolServer;
}

namespace dravik::dashboard {

struct IndexedFile {
  // nullptr when the bytes cannot be had.
  std::shared_ptr<const server::SourceText> source;
  // Why there is no source, or that the working tree's file differs from
  // the one shown; empty otherwise.
  std::string note;
};

// nullopt when the index does not hold `path`.
// REQUIRES: `repo.slug` satisfies the slug rule. Database failures other than a
// missing snapshot or table propagate.
std::optional<IndexedFile> indexed_file(server::ToolServer& tools,
                                        const registry::RegisteredRepo& repo,
                                        const std::string& path);

}  // namespace dravik::dashboard
