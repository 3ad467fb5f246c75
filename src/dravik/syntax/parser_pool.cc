#include "dravik/syntax/parser_pool.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/syntax/annotation_macros.h"
#include "dravik/syntax/class_head_macros.h"
#include "dravik/syntax/grammar_install.h"
#include "dravik/syntax/grammars.h"

namespace dravik::syntax {
namespace {

// Makes the runtime's language from the factory's handle and a parser set to
// it. Throws ValueError when the handle is unusable.
TSParser* make_parser(detail::LanguageFactory factory) {
  const TSLanguage* language = factory();
  if (language == nullptr) throw ValueError("the factory returned no language");
  const uint32_t version = ts_language_abi_version(language);
  if (version < TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION ||
      version > TREE_SITTER_LANGUAGE_VERSION) {
    throw ValueError("Incompatible Language version " + std::to_string(version) +
                     ". Must be between " +
                     std::to_string(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) + " and " +
                     std::to_string(TREE_SITTER_LANGUAGE_VERSION));
  }
  TSParser* parser = ts_parser_new();
  if (!ts_parser_set_language(parser, language)) {
    ts_parser_delete(parser);
    throw ValueError("the runtime rejected the language");
  }
  return parser;
}

Tree parse_bytes(TSParser* parser, std::string_view source) {
  if (source.size() > UINT32_MAX) throw ValueError("source exceeds 4 GiB");
  TSTree* tree =
      ts_parser_parse_string(parser, nullptr, source.data(), static_cast<uint32_t>(source.size()));
  if (tree == nullptr) throw RuntimeError("tree-sitter returned no tree");
  return Tree(tree);
}

// The whole file but the `hidden` ranges (sorted, disjoint).
std::vector<TSRange> included_ranges(const std::vector<TSRange>& hidden) {
  std::vector<TSRange> included;
  TSRange next{{0, 0}, {UINT32_MAX, UINT32_MAX}, 0, UINT32_MAX};
  for (const TSRange& range : hidden) {
    if (range.start_byte > next.start_byte) {
      next.end_point = range.start_point;
      next.end_byte = range.start_byte;
      included.push_back(next);
    }
    next = {range.end_point, {UINT32_MAX, UINT32_MAX}, range.end_byte, UINT32_MAX};
  }
  included.push_back(next);
  return included;
}

// A few passes at most: the macro of a nested class may show only once its
// enclosing class reads right.
constexpr int MAX_MACRO_PASSES = 4;

// `tree` parsed again with the macros left out that it misreads as names:
// class-head macros read as class names (class_head_macros.h) and
// annotation macros read as function names (annotation_macros.h), until no
// more show.
Tree without_misread_macros(TSParser* parser, std::string_view source, Tree tree) {
  std::vector<TSRange> hidden;
  for (int pass = 0; pass < MAX_MACRO_PASSES; ++pass) {
    std::vector<TSRange> found = detail::class_head_macros(tree.root_node(), source);
    const std::vector<TSRange> annotations = detail::annotation_macros(tree.root_node(), source);
    found.insert(found.end(), annotations.begin(), annotations.end());
    if (found.empty()) break;
    hidden.insert(hidden.end(), found.begin(), found.end());
    std::sort(hidden.begin(), hidden.end(),
              [](const TSRange& a, const TSRange& b) { return a.start_byte < b.start_byte; });
    const std::vector<TSRange> included = included_ranges(hidden);
    if (!ts_parser_set_included_ranges(parser, included.data(),
                                       static_cast<uint32_t>(included.size()))) {
      break;
    }
    TSTree* reparsed = ts_parser_parse_string(parser, nullptr, source.data(),
                                              static_cast<uint32_t>(source.size()));
    ts_parser_set_included_ranges(parser, nullptr, 0);
    if (reparsed == nullptr) throw RuntimeError("tree-sitter returned no tree");
    tree = Tree(reparsed);
  }
  return tree;
}

}  // namespace

ParserPool::ParserPool() = default;
ParserPool::~ParserPool() = default;
ParserPool::ParserPool(ParserPool&&) noexcept = default;
ParserPool& ParserPool::operator=(ParserPool&&) noexcept = default;

ParserPool::ParserHandle ParserPool::build_parser(std::string_view language) {
  const GrammarSelection& row = detail::selection(language);
  const detail::InstalledVersions versions = detail::installed_versions(row, language);
  const detail::GrammarInstall& install = detail::installed_grammars();
  const std::string failure_prefix =
      "grammar " + std::string(row.distribution) + "==" + versions.distribution + " for language " +
      text::quoted(language) + " failed to load via " + std::string(row.module_name) + "." +
      std::string(row.factory_name) + "(): ";
  auto module = install.modules.find(row.module_name);
  if (module == install.modules.end()) {
    throw SyntaxDependencyError(failure_prefix + "no module named " +
                                text::quoted(row.module_name));
  }
  // A module without the configured factory is a defect of the grammar table,
  // not a missing dependency: it is reported as it is.
  auto factory = module->second.find(row.factory_name);
  if (factory == module->second.end()) {
    throw NotFoundError("module " + std::string(row.module_name) + " has no factory " +
                        std::string(row.factory_name));
  }
  try {
    return ParserHandle(make_parser(factory->second));
  } catch (const ValueError& e) {
    raise_from_current(SyntaxDependencyError(failure_prefix + e.what()));
  }
}

Tree ParserPool::parse(std::string_view language, std::string_view source) {
  auto found = parsers_.find(language);
  if (found == parsers_.end()) {
    ParserHandle parser = build_parser(language);
    found = parsers_.emplace(std::string(language), std::move(parser)).first;
  }
  Tree tree = parse_bytes(found->second.get(), source);
  if (language == "c" || language == "cpp") {
    return without_misread_macros(found->second.get(), source, std::move(tree));
  }
  return tree;
}

}  // namespace dravik::syntax
