#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract;
using testing::extract_rows;
using testing::Row;

constexpr std::string_view CPP_FIXTURE = R"(namespace N {
class A {
 public:
  void f();
  int x;
  virtual void g() = 0;
  int (*cb)(int);
  A& operator=(const A& other);
  ~A();
};
}
void N::A::f() {}
N::A::~A() {}
bool N::A::operator==(const A& o) const { return true; }
namespace {
void hidden();
}
namespace A::B {
void nested();
}
namespace fs = std::filesystem;
using Vec = std::vector<int>;
template <typename T>
class Box {
  void put(T);
};
template <typename T>
void Box<T>::put(T v) {}
template <>
void spec<int>() {}
class Outer::Inner {};
auto lambda = [](int y) { return y; };
int& ref();
int& global = other;
)";

TEST(CppRule, FixtureDeclarations) {
  const std::vector<Row> expected = {
      {"N", "N", "NAMESPACE", "", 0, 10},
      {"A", "N.A", "TYPE", "N", 1, 6},
      {"f", "N.A.f", "METHOD", "N.A", 3, 7},
      {"g", "N.A.g", "METHOD", "N.A", 5, 15},
      // A function returning a reference is still a function.
      {"operator=", "N.A.operator=", "METHOD", "N.A", 7, 5},
      {"~A", "N.A.~A", "METHOD", "N.A", 8, 2},
      // Out-of-line definitions are qualified by their scope, unparented.
      {"f", "N.A.f", "METHOD", "", 11, 11},
      {"~A", "N.A.~A", "METHOD", "", 12, 6},
      {"operator==", "N.A.operator==", "METHOD", "", 13, 11},
      // An anonymous namespace is transparent.
      {"hidden", "hidden", "METHOD", "", 15, 5},
      {"A::B", "A::B", "NAMESPACE", "", 17, 10},
      {"nested", "A::B.nested", "METHOD", "A::B", 18, 5},
      {"fs", "fs", "NAMESPACE", "", 20, 10},
      {"Vec", "Vec", "TYPE", "", 21, 6},
      {"Box", "Box", "TYPE", "", 23, 6},
      {"put", "Box.put", "METHOD", "Box", 24, 7},
      {"put", "Box<T>.put", "METHOD", "", 27, 13},
      {"spec<int>", "spec<int>", "METHOD", "", 29, 5},
      {"Outer::Inner", "Outer::Inner", "TYPE", "", 30, 6},
      // A variable bound to a lambda or a reference is a variable.
      {"ref", "ref", "METHOD", "", 32, 5},
  };
  EXPECT_EQ(extract_rows("cpp", CPP_FIXTURE), expected);
}

TEST(CppRule, TemplateWidensTheDeclarationBytesOnly) {
  constexpr std::string_view source = "template <typename T>\nclass Box { void put(T); };\n";
  ParsedSyntax parsed = extract("cpp", source);
  ASSERT_EQ(parsed.symbols.size(), 2u);
  EXPECT_EQ(parsed.symbols[0].declaration.start_byte, 0);
  EXPECT_EQ(parsed.symbols[0].declaration.start_line, 1);
  EXPECT_EQ(parsed.symbols[0].declaration.start_character, 0);
  EXPECT_EQ(parsed.symbols[1].declaration.start_byte,
            static_cast<std::int64_t>(source.find("void")));
}

}  // namespace
}  // namespace dravik::syntax
