#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract_rows;
using testing::Row;

constexpr std::string_view GO_FIXTURE = R"(package store

import "fmt"

type (
	A struct{ x int }
	B = A
)

type Server struct {
	Keys   map[string]any
	lo, hi int
	*A
}

func (s *Server) Start() {}

func (Server) Stop() {}

func (s *Stack[T]) Push(v T) {}

type I interface {
	M()
}

const limit = 10

var handler = func() {}
var two, three = func() {}, func() {}
var n = 1

func main() {
	run := func() { fmt.Println() }
	a, b := func() {}, func() {}
	var local = 1
	const c = 2
}

func (q Queue[K, V]) Len() int { return 0 }

var (
	_       Handler = (*Server)(nil)
	ErrGone         = fmt.Errorf("gone")
)

const (
	DebugMode   = "debug"
	_, ReleaseMode = 1, "release"
)
)";

TEST(GoRule, FixtureDeclarations) {
  const std::vector<Row> expected = {
      {"store", "store", "NAMESPACE", "", 0, 8},
      {"A", "store.A", "TYPE", "store", 5, 1},
      {"x", "store.A.x", "TERM", "store.A", 5, 11},
      {"B", "store.B", "TYPE", "store", 6, 1},
      {"Server", "store.Server", "TYPE", "store", 9, 5},
      // Named fields, the first of a list; an embedded field names none.
      {"Keys", "store.Server.Keys", "TERM", "store.Server", 10, 1},
      {"lo", "store.Server.lo", "TERM", "store.Server", 11, 1},
      // The receiver type qualifies the method but is not its parent.
      {"Start", "store.Server.Start", "METHOD", "store", 15, 17},
      {"Stop", "store.Server.Stop", "METHOD", "store", 17, 14},
      // A generic receiver qualifies by its type's name.
      {"Push", "store.Stack.Push", "METHOD", "store", 19, 19},
      {"I", "store.I", "TYPE", "store", 21, 5},
      {"M", "store.I.M", "METHOD", "store.I", 22, 1},
      // The package's constants and variables are terms (the first name of
      // a spec); one name bound to one function literal is a method.
      {"limit", "store.limit", "TERM", "store", 25, 6},
      {"handler", "store.handler", "METHOD", "store", 27, 4},
      {"two", "store.two", "TERM", "store", 28, 4},
      {"n", "store.n", "TERM", "store", 29, 4},
      // A function's own variables and constants are no declarations.
      {"main", "store.main", "METHOD", "store", 31, 5},
      {"run", "store.main.run", "METHOD", "store.main", 32, 1},
      {"Len", "store.Queue.Len", "METHOD", "store", 38, 21},
      // The blank identifier declares nothing.
      {"ErrGone", "store.ErrGone", "TERM", "store", 42, 1},
      {"DebugMode", "store.DebugMode", "TERM", "store", 46, 1},
      {"ReleaseMode", "store.ReleaseMode", "TERM", "store", 47, 4},
  };
  EXPECT_EQ(extract_rows("go", GO_FIXTURE), expected);
}

TEST(GoRule, WithoutPackageClauseNamesStayUnqualified) {
  EXPECT_EQ(extract_rows("go", "func main() {}\n"),
            (std::vector<Row>{{"main", "main", "METHOD", "", 0, 5}}));
}

}  // namespace
}  // namespace dravik::syntax
