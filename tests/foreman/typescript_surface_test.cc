// What other files can see of a TypeScript file: edits inside the body of
// a function, method or arrow function that declares its return type stay
// out of it; every other change is in it, and so is every change to a file
// that is no TypeScript source.
#include "dravik/foreman/scip/typescript_surface.h"

#include <gtest/gtest.h>

namespace dravik::foreman {
namespace {

constexpr const char* kModule = R"(// Prices.
export function total(items: number[]): number {
  return items.reduce((a, b) => a + b, 0);
}
export const half = (n: number): number => n / 2;
export const twice = (n: number) => n * 2;
export class Cart {
  items: number[] = [];
  sum(): number { return total(this.items); }
  count() { return this.items.length; }
}
)";

TEST(TypeScriptSurface, BodiesOfFunctionsWithADeclaredReturnTypeAreHidden) {
  syntax::ParserPool pool;
  struct Case {
    const char* path;
    const char* from;
    const char* to;
    bool visible;
  };
  const std::vector<Case> cases = {
      {"src/cart.ts", "return items.reduce((a, b) => a + b, 0);", "return 0;", false},
      {"src/cart.ts", "n / 2", "n * 0.5", false},
      {"src/cart.ts", "return total(this.items);", "return 0;", false},
      {"src/cart.tsx", "return total(this.items);", "return 0;", false},
      // Bodies whose type the checker infers, signatures and comments.
      {"src/cart.ts", "n * 2", "String(n)", true},
      {"src/cart.ts", "return this.items.length;", "return 'n';", true},
      {"src/cart.ts", "(items: number[]): number", "(items: number[], tax = 0): number", true},
      {"src/cart.ts", "// Prices.", "// Prices, in cents.", true},
      {"src/cart.ts", "items: number[] = [];", "items: string[] = [];", true},
      // No TypeScript source: all of it.
      {"src/cart.js", "return items.reduce((a, b) => a + b, 0);", "return 0;", true},
      {"src/cart.d.ts", "return items.reduce((a, b) => a + b, 0);", "return 0;", true},
  };
  for (const Case& c : cases) {
    std::string edited = kModule;
    const std::size_t at = edited.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    edited.replace(at, std::string_view(c.from).size(), c.to);
    EXPECT_EQ(typescript_surface_digest(pool, c.path, edited) !=
                  typescript_surface_digest(pool, c.path, kModule),
              c.visible)
        << c.path << ": " << c.from << " -> " << c.to;
  }
}

}  // namespace
}  // namespace dravik::foreman
