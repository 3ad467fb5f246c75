#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract_rows;
using testing::Row;

constexpr std::string_view C_FIXTURE = R"(int x;
int *p;
int a[4];
int y = 1;
int f(void);
int g(void) { return 0; }
int *pf(void);
int (*fp)(void);
int (*hf(void))(int);
int first, second(void);
typedef int (*cb_t)(int);
typedef int T1, *T2;
struct S;
struct Def { int x; };
struct S *sp;
struct Both { int x; } both;
void take(struct Param *p);
struct List { struct List *next; };
struct Made *make(void) { return 0; }
typedef struct Tagged { int x; } Tagged_t;
typedef struct { int x; } Anon;
enum { RED, GREEN };
)";

TEST(CRule, FixtureDeclarations) {
  const std::vector<Row> expected = {
      // Variables give nothing; the operator nearest to the name decides.
      {"f", "f", "METHOD", "", 4, 4},
      {"g", "g", "METHOD", "", 5, 4},
      {"pf", "pf", "METHOD", "", 6, 5},
      {"hf", "hf", "METHOD", "", 8, 6},
      // Only the first declarator of a declaration or typedef counts.
      {"cb_t", "cb_t", "TYPE", "", 10, 14},
      {"T1", "T1", "TYPE", "", 11, 12},
      {"S", "S", "TYPE", "", 12, 7},
      {"Def", "Def", "TYPE", "", 13, 7},
      {"Both", "Both", "TYPE", "", 15, 7},
      // A bodiless specifier is a type everywhere but as the type of a
      // declared variable or function.
      {"take", "take", "METHOD", "", 16, 5},
      {"Param", "take.Param", "TYPE", "take", 16, 17},
      {"List", "List", "TYPE", "", 17, 7},
      {"List", "List.List", "TYPE", "List", 17, 21},
      {"make", "make", "METHOD", "", 18, 13},
      {"Made", "make.Made", "TYPE", "make", 18, 7},
      {"Tagged_t", "Tagged_t", "TYPE", "", 19, 33},
      {"Tagged", "Tagged_t.Tagged", "TYPE", "Tagged_t", 19, 15},
      {"Anon", "Anon", "TYPE", "", 20, 26},
  };
  EXPECT_EQ(extract_rows("c", C_FIXTURE), expected);
}

}  // namespace
}  // namespace dravik::syntax
