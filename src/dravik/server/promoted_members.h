// The members a Go struct promotes from the types it embeds: "gin.Engine.GET"
// names the method GET of RouterGroup where Engine embeds RouterGroup (or
// *RouterGroup), as the compiler finds it; deeper embeddings are followed
// level by level, and the shallowest level that holds the member wins.
//
// Go has no SCIP indexer here, so the embedded types are read from the
// struct's declaration in the working tree (code_context.h: only while the
// file still holds the snapshot's bytes), one field per line as gofmt
// writes them; the members are the syntax baseline's declarations.
//
// Reads through the caller's connection; one call per thread at a time on
// one CodeContext.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/server/code_context.h"
#include "dravik/server/symbol_match.h"

namespace dravik::server {

// The type names a Go struct declaration embeds, as written without a "*"
// or type arguments ("RouterGroup", "render.Render"), read from its lines
// `first_line` to `last_line` (0-based) of `path`; empty when its text is
// unknown or it is no struct.
std::vector<std::string> go_embedded_types(CodeContext& code, const std::string& path,
                                           std::int64_t first_line, std::int64_t last_line);

// The matches of "Struct.member" (a package before it or not) among the
// members promoted to the Go structs "Struct" names with its case.
// REQUIRES: the snapshot carries the syntax tables.
std::vector<SymbolMatch> promoted_member_matches(sqlite::Database& db, CodeContext& code,
                                                 std::string_view name);

}  // namespace dravik::server
