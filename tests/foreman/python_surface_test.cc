// What other files can see of a Python file, as its stand-in shows it:
// edits inside the body of a function that declares its return type stay
// out of it, every other change is in it.
#include "dravik/foreman/scip/python_surface.h"

#include <gtest/gtest.h>

namespace dravik::foreman {
namespace {

constexpr const char* kModule = R"(import os

LIMIT = 3


class Cart:
    """A cart."""

    def __init__(self, owner: str):
        name = owner.title()
        self.owner: str = name
        self.items: list[int] = []

    def total(self) -> int:
        count = len(self.items)
        return sum(self.items)

    def guess(self):
        return 1


def empty() -> "Cart":
    def inner():
        return 2
    return Cart("nobody")
)";

std::string edited(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(PythonSurface, BodiesOfFunctionsWithADeclaredReturnTypeAreHidden) {
  syntax::ParserPool pool;
  const std::string before = python_stand_in(pool, kModule);
  struct Case {
    const char* from;
    const char* to;
    bool visible;
  };
  const std::vector<Case> cases = {
      // Inside a body the surface hides; a nested function goes with it.
      {"        count = len(self.items)\n", "        count = 0\n        count += 1\n", false},
      {"        return 2\n", "        return 'two'\n", false},
      {"    return Cart(\"nobody\")", "    return Cart(\"somebody\")", false},
      // The stand-in keeps the text around the bodies as it is.
      {"LIMIT = 3\n", "LIMIT = 3  # at most\n\n\n", true},
      // The attributes __init__ declares are the class's, its other
      // statements are not; an attribute whose type comes from the body
      // makes the body surface.
      {"        name = owner.title()\n", "        name = owner\n", false},
      {"        self.items: list[int] = []\n", "        self.items: list[str] = []\n", true},
      {"        self.owner: str = name\n", "        self.owner = name\n", true},
      // A body without a declared return type decides the inferred one.
      {"        return 1\n", "        return 'one'\n", true},
      // Signatures, names, annotations, classes and top-level statements.
      {"def total(self) -> int:", "def total(self, extra: int = 0) -> int:", true},
      {"def empty() -> \"Cart\":", "def empty() -> Cart:", true},
      {"LIMIT = 3\n", "LIMIT = 4\n", true},
      {"import os\n", "import os.path\n", true},
      {"class Cart:", "class Cart(object):", true},
      {"    \"\"\"A cart.\"\"\"\n", "    \"\"\"A basket.\"\"\"\n", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(python_stand_in(pool, edited(kModule, c.from, c.to)) != before, c.visible)
        << c.from << " -> " << c.to;
  }
}

}  // namespace
}  // namespace dravik::foreman

namespace dravik::foreman {
namespace {

TEST(PythonStandIn, BodiesLeftOutOfTheSurfaceBecomeEllipses) {
  syntax::ParserPool pool;
  EXPECT_EQ(python_stand_in(pool, kModule), R"(import os

LIMIT = 3


class Cart:
    """A cart."""

    def __init__(self, owner: str):
        ...; self.owner: str; self.items: list[int]

    def total(self) -> int:
        ...

    def guess(self):
        return 1


def empty() -> "Cart":
    ...
)");
  // A body on the line of its function, and one that assigns an attribute
  // the checker infers, stay as they are.
  const char* inline_body = "def f() -> int: return 1\ndef g(self) -> None:\n    self.x = 1\n";
  EXPECT_EQ(python_stand_in(pool, inline_body),
            "def f() -> int: ...\ndef g(self) -> None:\n    self.x = 1\n");
}

}  // namespace
}  // namespace dravik::foreman
