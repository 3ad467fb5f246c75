#include "dravik/server/overload_choice.h"

#include <gtest/gtest.h>

#include <map>

namespace dravik::server {
namespace {

// Overload families as declared, and calls of them. `Sig` lines are listed
// as goToDefinition lists them: the implementation first.
const std::map<std::string, std::string> kFiles = {
    {"src/api.ts",
     "export function useStore<T>(api: Api<T>): T\n"
     "export function useStore<T, U>(api: Api<T>, selector: (state: T) => U): U\n"
     "export function useStore(api: any, selector: any = identity) {\n"
     "  return selector(api)\n"
     "}\n"
     "export class Emitter {\n"
     "  on(event: \"open\", listener: () => void): this\n"
     "  on(event: 'data' | `chunk`, listener: (chunk: string) => void): this\n"
     "  on(event: string, listener: Function): this { return this }\n"
     "  pick(this: Emitter, first: number, ...rest: number[]): number\n"
     "  pick(flag?: boolean): string\n"
     "  pick(...values: unknown[]): unknown { return values[0] }\n"
     "}\n"
     "export function watch(callback: () => void): void\n"
     "export function watch(options: { deep: boolean }, more?: string[]): void\n"
     "export function watch(input: any, more?: any) {}\n"
     "export function only(key: string): void\n"
     "export function only(key: any, extra?: any) {}\n"
     "export function compose(): <R>(a: R) => R\n"
     "export function compose<F>(f: F): F\n"
     "export function compose<A, R>(f1: (a: A) => R, ...funcs: Function[]): R\n"
     "export function compose<R>(...funcs: Function[]): R\n"
     "export function compose(...funcs: Function[]) {}\n"},
    {"src/use.ts",
     "useStore(store, (s) => s.count)\n"
     "useStore(store)\n"
     "emitter.on('data', (chunk) => chunk.length)\n"
     "emitter?.on(\"open\", () => {})\n"
     "emitter.on(name, handler)\n"
     "emitter.pick(1)\n"
     "emitter.pick(1, 2, 3)\n"
     "emitter.pick(true)\n"
     "emitter.pick()\n"
     "emitter.pick('x')\n"
     "watch(() => {})\n"
     "watch({ deep: true }, [])\n"
     "watch(...args)\n"
     "const alias = useStore\n"
     "only('key', 1)\n"
     "only`key`\n"
     "compose<Dispatch>(...chain)\n"
     "compose(first, ...chain)\n"
     "compose<Dispatch>(first)\n"
     "compose(...chain)\n"},
    {"src/call.js", "useStore(store, pick)\n"},
    {"src/notes.md", "useStore(store)\n"},
};

// The place where `needle` starts in `path` (the `skip`-th one, from 0),
// moved `offset` characters in.
SourcePlace place(const std::string& path, const std::string& needle, std::int32_t offset = 0,
                  int skip = 0) {
  const std::string& text = kFiles.at(path);
  std::size_t at = text.find(needle);
  for (int i = 0; i < skip; ++i) at = text.find(needle, at + 1);
  EXPECT_NE(at, std::string::npos) << needle;
  SourcePlace out{path, 0, 0};
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++out.line;
      out.character = 0;
    } else {
      ++out.character;
    }
  }
  out.character += offset;
  return out;
}

std::optional<std::size_t> choose(const SourcePlace& call, const std::vector<SourcePlace>& sigs) {
  return resolved_overload(call, sigs,
                           [](const std::string& path) -> std::optional<std::string_view> {
                             if (auto at = kFiles.find(path); at != kFiles.end()) return at->second;
                             return std::nullopt;
                           });
}

TEST(OverloadChoice, TheFirstSignatureInSourceOrderThatTakesTheArguments) {
  // Names of the declarations, the implementation first.
  const std::vector<SourcePlace> use_store = {place("src/api.ts", "useStore", 0, 2),
                                              place("src/api.ts", "useStore", 0, 0),
                                              place("src/api.ts", "useStore", 0, 1)};
  const std::vector<SourcePlace> on = {place("src/api.ts", "on(", 0, 2),
                                       place("src/api.ts", "on(", 0, 0),
                                       place("src/api.ts", "on(", 0, 1)};
  const std::vector<SourcePlace> pick = {place("src/api.ts", "pick(", 0, 2),
                                         place("src/api.ts", "pick(", 0, 0),
                                         place("src/api.ts", "pick(", 0, 1)};
  const std::vector<SourcePlace> watch = {place("src/api.ts", "watch(", 0, 2),
                                          place("src/api.ts", "watch(", 0, 0),
                                          place("src/api.ts", "watch(", 0, 1)};
  const std::vector<SourcePlace> only = {place("src/api.ts", "only(", 0, 1),
                                         place("src/api.ts", "only(", 0, 0)};
  std::vector<SourcePlace> compose = {place("src/api.ts", "compose(", 0, 4)};
  for (int i = 0; i < 4; ++i) compose.push_back(place("src/api.ts", "compose", 0, i));
  struct Case {
    SourcePlace call;
    std::vector<SourcePlace> signatures;
    std::optional<std::size_t> chosen;
  };
  const Case cases[] = {
      // The count of the arguments, a default value making a parameter
      // optional.
      {place("src/use.ts", "useStore(store, (s)"), use_store, 2},
      {place("src/use.ts", "useStore(store)"), use_store, 1},
      {place("src/call.js", "useStore"), use_store, 2},
      // String literals against literal types (either quote, a union, a
      // template without substitutions); a name takes any.
      {place("src/use.ts", "on('data'", 0), on, 2},
      {place("src/use.ts", "on(\"open\""), on, 1},
      {place("src/use.ts", "on(name"), on, 1},
      // A rest parameter, `this` counting for nothing, an optional
      // parameter, kinds that no signature takes.
      {place("src/use.ts", "pick(1)"), pick, 1},
      {place("src/use.ts", "pick(1, 2, 3)"), pick, 1},
      {place("src/use.ts", "pick(true)"), pick, 2},
      {place("src/use.ts", "pick()"), pick, 2},
      {place("src/use.ts", "pick('x')"), pick, std::nullopt},
      // A function literal against a function type, an object literal
      // against an object type.
      {place("src/use.ts", "watch(() =>"), watch, 1},
      {place("src/use.ts", "watch({"), watch, 2},
      // A spread array fills a rest parameter, after the required ones;
      // type arguments count.
      {place("src/use.ts", "compose<Dispatch>(...chain)"), compose, 4},
      {place("src/use.ts", "compose(first, ...chain)"), compose, 3},
      {place("src/use.ts", "compose<Dispatch>(first)"), compose, 2},
      {place("src/use.ts", "compose(...chain)"), compose, 4},
      {place("src/use.ts", "watch(...args)"), watch, std::nullopt},
      // Callers never see the implementation; a reference calls nothing, nor
      // does a tagged template; a file of another language is not read.
      {place("src/use.ts", "only('key', 1)"), only, std::nullopt},
      {place("src/use.ts", "only`"), only, std::nullopt},
      {place("src/use.ts", "useStore", 0, 2), use_store, std::nullopt},
      {place("src/notes.md", "useStore"), use_store, std::nullopt},
      {SourcePlace{"src/gone.ts", 0, 0}, use_store, std::nullopt},
      // One signature is no choice.
      {place("src/use.ts", "useStore(store)"), {use_store.front()}, std::nullopt},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(choose(each.call, each.signatures), each.chosen)
        << each.call.path << ":" << each.call.line + 1 << ":" << each.call.character;
  }
}

TEST(OverloadChoice, BodiesAreToldFromSignaturesHoweverTheParametersWrap) {
  EXPECT_EQ(
      declared_bodies({place("src/api.ts", "useStore", 0, 2), place("src/api.ts", "useStore", 0, 1),
                       place("src/api.ts", "on(", 0, 2), place("src/api.ts", "Emitter"),
                       place("src/notes.md", "useStore")},
                      [](const std::string& path) -> std::optional<std::string_view> {
                        return kFiles.at(path);
                      }),
      (std::vector<std::optional<bool>>{true, false, true, std::nullopt, std::nullopt}));
}

TEST(OverloadChoice, APlaceThatNamesNoFunctionDeclarationChoosesNothing) {
  // The call is read, but a "signature" is the class's name.
  EXPECT_EQ(choose(place("src/use.ts", "useStore(store)"),
                   {place("src/api.ts", "useStore", 0, 0), place("src/api.ts", "Emitter")}),
            std::nullopt);
}

}  // namespace
}  // namespace dravik::server
