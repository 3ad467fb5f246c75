// ParserPool: one worker's parsers, one per language, built on first use.
//
// The pool owns its parsers; a failed build stores nothing, so the next parse
// of that language tries again. Belongs to one worker: not thread-safe, takes
// no lock, and never shared. Trees it returns belong to the same worker.
#pragma once

#include <tree_sitter/api.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "dravik/syntax/tree.h"

namespace dravik::syntax {

class ParserPool {
 public:
  ParserPool();
  ~ParserPool();
  ParserPool(ParserPool&&) noexcept;
  ParserPool& operator=(ParserPool&&) noexcept;
  ParserPool(const ParserPool&) = delete;
  ParserPool& operator=(const ParserPool&) = delete;

  // Parses the whole of `source` (raw bytes, read as UTF-8) with the
  // language's parser, building it on first use. Offsets and columns of the
  // tree count bytes of `source`. Source that does not parse cleanly gives a
  // tree with error nodes, not a failure. C and C++ source is parsed again
  // without the export macros of its class heads when the grammar took them
  // for class names (class_head_macros.h), and without the annotation macros
  // after a function's parameters when it took them for function names
  // (annotation_macros.h).
  // Throws ValueError for an unknown language and SyntaxDependencyError when
  // the runtime or the grammar cannot be loaded.
  Tree parse(std::string_view language, std::string_view source);

 private:
  struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
  };
  using ParserHandle = std::unique_ptr<TSParser, ParserDeleter>;

  // A fresh parser for `language`; does not touch parsers_.
  static ParserHandle build_parser(std::string_view language);

  std::map<std::string, ParserHandle, std::less<>> parsers_;
};

}  // namespace dravik::syntax
