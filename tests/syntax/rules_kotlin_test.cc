#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract_rows;
using testing::Row;

constexpr std::string_view KOTLIN_FIXTURE = R"(package a.b

import x.y.Z

class A {
    companion object Factory {
        fun create() {}
    }
}

class B {
    companion object {
        fun create() {}
    }
}

object Registry {
    val handler = { x: Int -> x }
}

typealias Handler = (Int) -> Int

fun f() {
    val local = { println() }
    val n = 1
    val (p, q) = Pair(1, 2)
    val lazyOne by lazy { { 1 } }
    val call = run { 1 }
}
)";

TEST(KotlinRule, FixtureDeclarations) {
  const std::vector<Row> expected = {
      {"a.b", "a.b", "NAMESPACE", "", 0, 8},
      {"A", "a.b.A", "TYPE", "a.b", 4, 6},
      {"Factory", "a.b.A.Factory", "TYPE", "a.b.A", 5, 21},
      {"create", "a.b.A.Factory.create", "METHOD", "a.b.A.Factory", 6, 12},
      {"B", "a.b.B", "TYPE", "a.b", 10, 6},
      // An unnamed companion object is transparent.
      {"create", "a.b.B.create", "METHOD", "a.b.B", 12, 12},
      {"Registry", "a.b.Registry", "TYPE", "a.b", 16, 7},
      {"handler", "a.b.Registry.handler", "METHOD", "a.b.Registry", 17, 8},
      {"Handler", "a.b.Handler", "TYPE", "a.b", 20, 10},
      {"f", "a.b.f", "METHOD", "a.b", 22, 4},
      // Only a lambda literal as the initial value makes a method: not a
      // number, a destructuring declaration, a delegate or a call.
      {"local", "a.b.f.local", "METHOD", "a.b.f", 23, 8},
  };
  EXPECT_EQ(extract_rows("kotlin", KOTLIN_FIXTURE), expected);
}

}  // namespace
}  // namespace dravik::syntax
