// scip-typescript over the TypeScript scratch tree, project by project,
// until every tracked TypeScript file has a document or none can give it
// one.
//
// scip-typescript indexes the files of the projects it is given (and of the
// projects they reference), so a file that no project reaches is left out.
// The run goes in rounds over the tree:
//   - a TypeScript file still without a document is taken up by the
//     outermost tsconfig.json of its directory and its parents that has not
//     run yet (itself or through a reference); the first round so runs the
//     outermost projects, a later one the projects nested in them;
//   - a file whose every such tsconfig.json has run without it, or that has
//     none, goes into a project of our own: its "files" are those files,
//     and it extends the nearest of those configurations (when the tree
//     carries that one readable); a file still without a document then,
//     or without such a configuration, goes once into one that sets modern
//     defaults instead.
// Each project of a round (but one that a project before it references,
// which is indexed with that one), and each project of our own, is a unit
// indexed by a process of its own, so that its index depends on its own
// inputs alone (typescript_units.h), on a tree of TYPESCRIPT_SPLIT_BYTES
// of TypeScript or more; on a smaller one a round's projects are one unit,
// one process, as a process's start costs more there than what it saves.
// A unit whose signature the previous attempt kept takes that attempt's
// index of it instead. The units' outputs are
// concatenated into one index in the order they come (documents of a file
// that two projects include are left to the rewrite, which keeps the first).
// A process that fails without writing an index indexed nothing; the other
// projects still run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "dravik/declbase/manifest.h"
#include "dravik/foreman/language.h"
#include "dravik/foreman/scip/indexer_starting.h"
#include "dravik/foreman/scip/typescript_index_record.h"
#include "dravik/foreman/scip/typescript_tree.h"

namespace dravik::foreman {

// Below these bytes of tracked TypeScript a round runs in one process: on
// TanStack Query's five projects (0.4 MB) a process each took 2.7 times
// one process's time for all of them.
inline constexpr std::uintmax_t TYPESCRIPT_SPLIT_BYTES = std::uintmax_t{2} << 20;
// Test hook: with this variable set in the run's environment, its value
// stands for TYPESCRIPT_SPLIT_BYTES.
inline constexpr const char* TYPESCRIPT_SPLIT_VARIABLE = "DRAVIK_TEST_TYPESCRIPT_SPLIT_BYTES";

// Runs the rounds with `indexer_cmd` (the base argument list) in the tree's
// root and `env` over the process environment, taking what `kept` (the
// previous attempt's, nullptr: none) holds of a project with the same
// inputs, and writes the combined index to `scip_path`; the projects of our
// own go to <scratch>/scip-typescript-projects. Returns what the next
// attempt may take. Throws what run_step throws for a process that fails
// after writing an index, and the first failure when no project wrote one
// (IndexingError when none could run at all). `starting` is told before
// each process of the indexer starts.
KeptTypeScriptIndex index_typescript_projects(
    const TypeScriptScipTree& tree, const declbase::SourceManifest& manifest,
    const Command& indexer_cmd, const std::filesystem::path& scratch,
    const std::filesystem::path& scip_path, const std::map<std::string, std::string>& env,
    const KeptTypeScriptIndex* kept = nullptr, const IndexerStarting& starting = {});

}  // namespace dravik::foreman
