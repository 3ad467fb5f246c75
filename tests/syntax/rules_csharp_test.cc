/*
 * Checks the C# rule's rows for classes, structs, interfaces, enums, records and delegates, their
 * members, and both block and file-scoped namespaces, including which using directives and fields
 * yield no row.
 */
#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract_rows;
using testing::Row;

constexpr std::string_view CSHARP_FIXTURE = R"(using System;
using Txt = System.Text;

namespace A.B
{
    class C
    {
        Func<int> f = () => 1, g = delegate { return 2; };
        int plain = 3;
        event Action Changed;
        int Prop { get; set; }

        C() {}
        ~C() {}

        void M()
        {
            int L() => 1;
            var h = (int x) => x;
            var s = ToString();
        }
    }

    struct S {}
    interface I { void Run(); }
    enum E { One }
    record R(int X);
    delegate void D();
}
)";

TEST(CSharpRule, FixtureDeclarations) {
  // Each row gives name, qualified name, kind, parent, and the zero-based line and character where
  // the name starts. For example, "f" starts after 8 spaces and "Func<int> ", at character 18.
  const std::vector<Row> expected = {
      // A plain using directive gives nothing, an alias one TERM.
      {"Txt", "Txt", "TERM", "", 1, 6},
      {"A.B", "A.B", "NAMESPACE", "", 3, 10},
      {"C", "A.B.C", "TYPE", "A.B", 5, 10},
      // Only declarators with a callable initial value; not fields, events
      // or properties.
      {"f", "A.B.C.f", "METHOD", "A.B.C", 7, 18},
      {"g", "A.B.C.g", "METHOD", "A.B.C", 7, 31},
      {"C", "A.B.C.C", "METHOD", "A.B.C", 12, 8},
      {"C", "A.B.C.C", "METHOD", "A.B.C", 13, 9},
      {"M", "A.B.C.M", "METHOD", "A.B.C", 15, 13},
      {"L", "A.B.C.M.L", "METHOD", "A.B.C.M", 17, 16},
      {"h", "A.B.C.M.h", "METHOD", "A.B.C.M", 18, 16},
      {"S", "A.B.S", "TYPE", "A.B", 23, 11},
      {"I", "A.B.I", "TYPE", "A.B", 24, 14},
      {"Run", "A.B.I.Run", "METHOD", "A.B.I", 24, 23},
      {"E", "A.B.E", "TYPE", "A.B", 25, 9},
      {"R", "A.B.R", "TYPE", "A.B", 26, 11},
      {"D", "A.B.D", "TYPE", "A.B", 27, 18},
  };
  EXPECT_EQ(extract_rows("csharp", CSHARP_FIXTURE), expected);
}

TEST(CSharpRule, FileScopedNamespaceQualifiesTheRestOfTheFile) {
  // After the file-scoped `namespace A.B;`, every later declaration is qualified and parented by
  // A.B, the alias X included.
  constexpr std::string_view source =
      "namespace A.B;\nusing X = System;\nclass C { void M() {} }\n";
  const std::vector<Row> expected = {
      {"A.B", "A.B", "NAMESPACE", "", 0, 10},
      {"X", "A.B.X", "TERM", "A.B", 1, 6},
      {"C", "A.B.C", "TYPE", "A.B", 2, 6},
      {"M", "A.B.C.M", "METHOD", "A.B.C", 2, 15},
  };
  EXPECT_EQ(extract_rows("csharp", source), expected);
}

}  // namespace
}  // namespace dravik::syntax
