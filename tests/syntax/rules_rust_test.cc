/*
 * Checks Rust declaration extraction against one fixture covering modules, structs, enums, traits
 * with associated types, impl blocks, unions, aliases and closures bound by `let`. The rows are
 * compared as a whole vector in output order.
 */
#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract_rows;
using testing::Row;

// `const`, `static`, `let n = 1` and the closure inside a tuple pattern must yield nothing, while
// `mod declared;` without a body still gives a namespace.
constexpr std::string_view RUST_FIXTURE = R"(mod geometry {
    pub struct Point { x: f64 }
    pub enum Shape { Circle, Square }
    pub trait Area {
        type Unit;
        fn area(&self) -> f64;
        fn describe(&self) {}
    }
    impl Point {
        fn norm(&self) -> f64 { 0.0 }
    }
    impl std::fmt::Display for Point {
        fn fmt(&self) {}
    }
    impl<T> Stack<T> {
        fn push(&mut self) {}
    }
}
mod declared;
union U { a: u32 }
type Alias = u32;
const C: u32 = 1;
static S: u32 = 2;
fn main() {
    let mut double = |x: u32| x * 2;
    let typed: fn() = || {};
    let (a, b) = (|| 1, 2);
    let n = 1;
}
)";

TEST(RustRule, FixtureDeclarations) {
  // Columns count from 0 and point just past the keyword, so `mod geometry` gives 4. `push` keeps
  // the generic `Stack<T>` in its qualified name, and `typed`, a closure with a type annotation,
  // is still a method.
  const std::vector<Row> expected = {
      {"geometry", "geometry", "NAMESPACE", "", 0, 4},
      {"Point", "geometry.Point", "TYPE", "geometry", 1, 15},
      {"Shape", "geometry.Shape", "TYPE", "geometry", 2, 13},
      {"Area", "geometry.Area", "TYPE", "geometry", 3, 14},
      {"Unit", "geometry.Area.Unit", "TYPE", "geometry.Area", 4, 13},
      {"area", "geometry.Area.area", "METHOD", "geometry.Area", 5, 11},
      {"describe", "geometry.Area.describe", "METHOD", "geometry.Area", 6, 11},
      // Impl blocks qualify by the type as written, never by the trait, and
      // leave the parent to what encloses them.
      {"norm", "geometry.Point.norm", "METHOD", "geometry", 9, 11},
      {"fmt", "geometry.Point.fmt", "METHOD", "geometry", 12, 11},
      {"push", "geometry.Stack<T>.push", "METHOD", "geometry", 15, 11},
      {"declared", "declared", "NAMESPACE", "", 18, 4},
      {"U", "U", "TYPE", "", 19, 6},
      {"Alias", "Alias", "TYPE", "", 20, 5},
      {"main", "main", "METHOD", "", 23, 3},
      {"double", "main.double", "METHOD", "main", 24, 12},
      {"typed", "main.typed", "METHOD", "main", 25, 8},
  };
  EXPECT_EQ(extract_rows("rust", RUST_FIXTURE), expected);
}

}  // namespace
}  // namespace dravik::syntax
