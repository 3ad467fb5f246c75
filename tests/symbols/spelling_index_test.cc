#include "dravik/symbols/spelling_index.h"

#include <gtest/gtest.h>

namespace dravik::symbols {
namespace {

// A name map as SCIP and the syntax baseline fill it.
std::shared_ptr<const NameMap> sample_map() {
  auto map = std::make_shared<NameMap>();
  auto scip = [&](const std::string& name, const std::string& symbol, const std::string& dotted,
                  DescriptorKind kind) {
    map->append(name, Candidate{.symbol = symbol, .dotted_path = dotted, .kind = kind});
  };
  scip("__init__", "pkg/model/__init__", "..pkg.model.__init__", DescriptorKind::META);
  scip("model", "Repo#model.", "..pkg.Repo.model", DescriptorKind::TERM);
  scip("zstring.ts", "src/zstring.ts/", "fx.src.zstring.ts", DescriptorKind::NAMESPACE);
  scip("<get>isCIDR", "ZodString#isCIDR", "fx.src.zstring.ts.ZodString.<get>isCIDR",
       DescriptorKind::METHOD);
  scip("render0", "render0:", "fx.src.zstring.ts.render0", DescriptorKind::META);
  scip("ZodString", "ZodString#", "fx.src.zstring.ts.ZodString", DescriptorKind::TYPE);
  scip("Request", "Request#", "..pkg.Request", DescriptorKind::TYPE);
  scip("__init__", "flask/__init__", "..flask.__init__", DescriptorKind::META);
  scip("Flask", "Flask#", "..flask.app.Flask", DescriptorKind::TYPE);
  scip("createStore", "scip-typescript npm zus 1.0.0 src/`vanilla.ts`/createStore.",
       "zus.src.vanilla.ts.createStore", DescriptorKind::TERM);
  map->append("CreateStore", Candidate{.symbol = "syntax:2",
                                       .dotted_path = "CreateStore",
                                       .kind = DescriptorKind::TYPE,
                                       .source = "syntax",
                                       .location = Location{.path = "src/vanilla.ts"}});
  map->append("wtr", Candidate{.symbol = "syntax:1",
                               .dotted_path = "StandardImpl<'a, M, W>.wtr",
                               .kind = DescriptorKind::METHOD,
                               .source = "syntax",
                               .location = Location{.path = "src/standard.rs"}});
  map->append("json", Candidate{.symbol = "syntax:3",
                                .dotted_path = "exports.json",
                                .kind = DescriptorKind::TERM,
                                .source = "syntax",
                                .location = Location{.path = "lib/express.js"}});
  return map;
}

std::vector<std::string> found(const SpellingIndex& index, std::string_view query) {
  std::vector<std::string> out;
  for (const SpellingIndex::Hit& hit : index.find(query)) {
    out.push_back(hit.candidate->symbol + (hit.exact_case ? "" : " (any case)"));
  }
  return out;
}

TEST(SpellingIndexTest, FindsCandidatesByTheSegmentsOfASpelledName) {
  const SpellingIndex index(sample_map());
  struct Case {
    std::string query;
    std::vector<std::string> symbols;
  };
  const std::vector<Case> cases = {
      // Accessors by plain name; a variable local to a function never.
      {"isCIDR", {"ZodString#isCIDR"}},
      {"ZodString::isCIDR", {"ZodString#isCIDR"}},
      {"render0", {}},
      // A module by a path or a dotted name, a bare name only when no
      // declaration bears it.
      {"model", {"Repo#model."}},
      {"pkg/model.py", {"pkg/model/__init__"}},
      {"pkg.model", {"pkg/model/__init__"}},
      {"src/zstring.ts", {"src/zstring.ts/"}},
      {"src/zstring", {"src/zstring.ts/"}},
      {"zstring", {"src/zstring.ts/"}},
      // A module's path with what it declares after it, not the module with
      // that name read as a file's suffix.
      {"src/zstring.ZodString", {"ZodString#"}},
      {"zstring.ZodString", {"ZodString#"}},
      // A syntax declaration by its qualified name, or under its file.
      {"StandardImpl.wtr", {"syntax:1"}},
      {"standard::StandardImpl::wtr", {"syntax:1"}},
      {"other::StandardImpl::wtr", {}},
      // What a CommonJS module exports, under the module's path.
      {"express.json", {"syntax:3"}},
      {"exports.json", {"syntax:3"}},
      // A SCIP declaration under its file's name without the suffix, with
      // its case before a syntax declaration in another case.
      {"vanilla.createStore", {"scip-typescript npm zus 1.0.0 src/`vanilla.ts`/createStore."}},
      {"src/vanilla.createStore", {"scip-typescript npm zus 1.0.0 src/`vanilla.ts`/createStore."}},
      {"vanilla.CreateStore", {"syntax:2"}},
      {"other.createStore", {}},
      // Another case only when nothing matches as typed.
      {"Request", {"Request#"}},
      {"request", {"Request# (any case)"}},
      // ... but a package's name as typed before a declaration in another case.
      {"flask", {"flask/__init__"}},
      {"Flask", {"Flask#"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(index, c.query), c.symbols) << c.query;
}

}  // namespace
}  // namespace dravik::symbols
