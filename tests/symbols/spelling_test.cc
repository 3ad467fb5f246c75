/*
 * Checks name_segments, which reduces any spelling of a qualified name to its plain segments. It
 * also checks ends_with_segments, which matches a query against the tail of a name. Separators
 * from several languages split a name. Generic and template arguments, parameter lists,
 * references, lifetimes, leading keywords and accessor tags are dropped. C++ operator and
 * destructor names stay single segments, with inner spaces removed.
 */
#include "dravik/symbols/spelling.h"

#include <gtest/gtest.h>

namespace {

using dravik::symbols::ends_with_segments;
using dravik::symbols::name_segments;
using Segments = std::vector<std::string>;

TEST(NameSegmentsTest, EverySpellingReducesToPlainSegments) {
  struct Case {
    std::string name;
    Segments segments;
  };
  const std::vector<Case> cases = {
      // separators
      {"A.B", {"A", "B"}},
      {"A::B", {"A", "B"}},
      {"A#B", {"A", "B"}},
      {"pkg/A.B", {"pkg", "A", "B"}},
      {"App\\Models\\User", {"App", "Models", "User"}},
      {"::f", {"f"}},
      {"f", {"f"}},
      // SCIP dotted paths: the package "." and escaped file names
      {"..pkg.model.__init__", {"pkg", "model", "__init__"}},
      {"@vue/runtime-core.src.apiCreateApp.ts.createApp",
       {"vue", "runtime-core", "src", "apiCreateApp", "ts", "createApp"}},
      // generic and template arguments, on either side
      {"SkipList<Key, Comparator>::Node.Next", {"SkipList", "Node", "Next"}},
      {"StandardImpl<'a, M, W>.wtr", {"StandardImpl", "wtr"}},
      {"Map<K, std::vector<V>>::find", {"Map", "find"}},
      {"Handler<Box<dyn Fn(u8) -> u32>>.call", {"Handler", "call"}},
      {"Mapping[str, int].get", {"Mapping", "get"}},
      {"f<int>", {"f"}},
      // parameter lists, references, lifetimes and keywords before a type
      {"Foo.bar(int, char)", {"Foo", "bar"}},
      {"&'a mut Foo.len", {"Foo", "len"}},
      {"dyn Trait.call", {"Trait", "call"}},
      // TypeScript accessors and constructors as the indexer names them
      {"ZodString.<get>isCIDR", {"ZodString", "isCIDR"}},
      {"Ref.<set>value", {"Ref", "value"}},
      {"Foo.<constructor>", {"Foo", "constructor"}},
      {"`index.ts`/Foo#", {"index", "ts", "Foo"}},
      // C++ operators and destructors stay one segment
      {"A::operator==", {"A", "operator=="}},
      {"A.operator ==", {"A", "operator=="}},
      {"Slice.operator[]", {"Slice", "operator[]"}},
      {"Fn::operator()(int)", {"Fn", "operator()"}},
      {"Stream::operator<<", {"Stream", "operator<<"}},
      {"A::operator bool", {"A", "operatorbool"}},
      {"A::~A", {"A", "~A"}},
      // nothing to keep
      {"", {}},
      {"<>", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(name_segments(c.name), c.segments) << c.name;
}

TEST(NameSegmentsTest, AQueryMatchesTheLastSegmentsOfAName) {
  // The template arguments drop out, so this name becomes leveldb, SkipList, Node, Next.
  const Segments name = name_segments("leveldb.SkipList<Key, Comparator>::Node.Next");
  EXPECT_TRUE(ends_with_segments(name, name_segments("Next")));
  EXPECT_TRUE(ends_with_segments(name, name_segments("SkipList::Node::Next")));
  EXPECT_TRUE(ends_with_segments(name, name_segments("leveldb.SkipList.Node.Next")));
  // Matching is anchored at the end: Node is a segment of the name but not its last.
  EXPECT_FALSE(ends_with_segments(name, name_segments("Node")));
  // Matching is by whole segment, so 'ext' fails even though the string 'Next' ends with it.
  EXPECT_FALSE(ends_with_segments(name, name_segments("ext")));
  // A query with more segments than the name cannot match.
  EXPECT_FALSE(ends_with_segments(name, name_segments("other.leveldb.SkipList.Node.Next")));
  // An empty query matches nothing, rather than matching every name.
  EXPECT_FALSE(ends_with_segments(name, {}));
}

}  // namespace
