// What this build has installed: the runtime's version, each grammar
// distribution's version and the factories of each grammar module.
//
// The built-in installation is fixed at build time (versions from each
// package's package.json). ScopedGrammarInstall swaps in another one so tests
// can simulate a missing runtime, a missing distribution or a grammar that
// fails to load. REQUIRES: no extraction runs on another thread while a
// ScopedGrammarInstall is created or destroyed.
#pragma once

#include <tree_sitter/api.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace dravik::syntax::detail {

using LanguageFactory = const TSLanguage* (*)();

struct GrammarInstall {
  std::optional<std::string> runtime_version;
  std::map<std::string, std::string, std::less<>> distribution_versions;
  // module name -> factory name -> factory
  std::map<std::string, std::map<std::string, LanguageFactory, std::less<>>, std::less<>> modules;
};

// The installation in effect: the built-in one unless a test replaced it.
const GrammarInstall& installed_grammars();

// The compiled-in runtime and grammars.
const GrammarInstall& built_in_grammars();

class ScopedGrammarInstall {
 public:
  explicit ScopedGrammarInstall(GrammarInstall install);
  ~ScopedGrammarInstall();
  ScopedGrammarInstall(const ScopedGrammarInstall&) = delete;
  ScopedGrammarInstall& operator=(const ScopedGrammarInstall&) = delete;

 private:
  GrammarInstall install_;
  const GrammarInstall* previous_;
};

}  // namespace dravik::syntax::detail
