#include "dravik/syntax/parser_pool.h"

#include <cstdint>

#include "dravik/base/error.h"
#include "dravik/base/text.h"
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
  if (source.size() > UINT32_MAX) throw ValueError("source exceeds 4 GiB");
  TSTree* tree = ts_parser_parse_string(found->second.get(), nullptr, source.data(),
                                        static_cast<uint32_t>(source.size()));
  if (tree == nullptr) throw RuntimeError("tree-sitter returned no tree");
  return Tree(tree);
}

}  // namespace dravik::syntax
