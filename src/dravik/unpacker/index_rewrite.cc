/*
 * Reads the whole index file into memory, decodes it into a scip::Index, runs the repair passes in
 * a fixed order and counts what each changed in an IndexRewriteReport. The file is written back
 * only when some count is nonzero. Failures to read, decode, encode or replace are all rethrown as
 * ScipIndexError naming the path. Documents are dropped first, so no later pass or facts lookup
 * sees them. The module table is built after top-level definitions are restored. SymbolInformation
 * is added after every pass that can place a definition.
 */
#include "dravik/unpacker/index_rewrite.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "dravik/base/error.h"
#include "dravik/base/file_replace.h"
#include "dravik/unpacker/annotated_variables.h"
#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/definition_extents.h"
#include "dravik/unpacker/export_lists.h"
#include "dravik/unpacker/index_repair.h"
#include "dravik/unpacker/meaning_split.h"
#include "dravik/unpacker/module_paths.h"
#include "dravik/unpacker/name_repair.h"
#include "dravik/unpacker/namespace_members.h"
#include "dravik/unpacker/parse_message.h"
#include "dravik/unpacker/shorthand_properties.h"
#include "dravik/unpacker/stub_modules.h"
#include "dravik/unpacker/super_calls.h"
#include "dravik/unpacker/undefined_symbols.h"
#include "scip.pb.h"

namespace dravik::unpacker {
namespace {

namespace fs = std::filesystem;

// Every message starts "cannot rewrite the SCIP index <path>: "; [[noreturn]] tells the compiler
// that control never continues past a call.
[[noreturn]] void fail(const fs::path& path, const std::string& why) {
  throw ScipIndexError("cannot rewrite the SCIP index " + path.string() + ": " + why);
}

// Binary mode keeps the bytes untranslated. Reading to the end sets eof and fail as expected, so
// only bad() marks a read error.
std::string read_index(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, "cannot open it");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail(path, "cannot read it");
  return bytes;
}

// Converts the OsError of replace_file so that callers see a single error kind.
void replace_index(const fs::path& path, const std::string& bytes) {
  try {
    replace_file(path, bytes);
  } catch (const OsError& e) {
    fail(path, e.what());
  }
}

}  // namespace

IndexRewriteReport rewrite_scip_index(
    const fs::path& path, const std::optional<std::unordered_set<std::string>>& documents,
    const SourceFactsOf& facts, const DeclaredSupertypesOf& supertypes,
    const SyntaxDeclarationsOf& declarations) {
  const std::string bytes = read_index(path);
  scip::Index index;
  try {
    detail::parse_message(index, bytes);
  } catch (const OccurrenceDecodeError& e) {
    fail(path, e.what());
  }
  IndexRewriteReport report;
  // Runs before the facts are gathered, so the callback is asked only about kept documents.
  if (documents) report.documents_dropped = detail::keep_only_documents(index, *documents);
  report.variables_joined = detail::join_annotated_variables(index);
  // `facts` is a std::function; when it is empty, every repair that needs source facts is skipped.
  if (facts) {
    detail::FactsByPath facts_by_path;
    // Documents for which the callback returns nothing get no map entry. A path seen twice is
    // asked again, and the last answer is kept.
    for (const scip::Document& document : index.documents()) {
      if (auto found = facts(document.relative_path())) {
        facts_by_path.insert_or_assign(document.relative_path(), std::move(*found));
      }
    }
    report.definitions_restored = detail::restore_top_level_definitions(index, facts_by_path);
    // Held in an optional so that emplace can rebuild it in place below. It is built after the
    // restore, so it sees the restored definitions.
    std::optional<detail::ModuleTable> modules(std::in_place, index, facts_by_path);
    const detail::StubRepairCount stubs =
        detail::join_stubs_to_modules(index, facts_by_path, *modules);
    report.stub_names_joined = stubs.joined;
    report.stub_declarations = stubs.declared;
    if (stubs.joined > 0) modules.emplace(index, facts_by_path);  // the stubs' names changed
    report.undefined_joined = detail::join_undefined_symbols(index, *modules);
    const detail::NameRepairCount names =
        detail::repair_occurrence_names(index, facts_by_path, *modules);
    report.names_reattached = names.reattached;
    report.names_dropped = names.dropped;
    report.paths_filled = detail::add_module_path_references(index, facts_by_path, *modules);
    report.listed_names_filled = detail::add_listed_name_references(index, facts_by_path, *modules);
    report.aliases_filled = detail::add_import_alias_references(index, facts_by_path);
    report.overloads_placed = detail::place_overload_definitions(index, facts_by_path);
    report.imports_marked = detail::mark_import_occurrences(index, facts_by_path);
    // Two passes share one count: call sites and property accesses.
    report.calls_marked = detail::mark_called_names(index, facts_by_path) +
                          detail::mark_property_accesses(index, facts_by_path);
    report.meanings_split = detail::split_value_and_type_uses(index, facts_by_path);
    report.members_attached = detail::attach_namespace_members(index, facts_by_path);
    report.shorthands_attached = detail::attach_shorthand_properties(index, facts_by_path);
    report.super_calls_added = detail::add_super_constructor_calls(index, facts_by_path);
  }
  // Runs whether or not facts were given.
  report.symbols_added = detail::add_missing_symbol_information(index);
  if (supertypes) report.supertypes_added = detail::add_declared_supertypes(index, supertypes);
  if (declarations) {
    report.implicit_constructors = detail::drop_implicit_constructors(index, declarations);
    report.constant_body_methods = detail::name_constant_body_methods(index, declarations);
    report.extents_filled = detail::fill_definition_extents(index, declarations);
  }
  // The defaulted == compares every count, so an all-zero report leaves the file untouched.
  if (report == IndexRewriteReport{}) return report;
  std::string rewritten;
  if (!index.SerializeToString(&rewritten)) fail(path, "the repaired index cannot be encoded");
  replace_index(path, rewritten);
  return report;
}

}  // namespace dravik::unpacker
