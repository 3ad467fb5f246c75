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

// An export or visibility macro between the class keyword and the name is
// no symbol; the class keeps its name and its members. Forward declarations
// standing alone declare their type; a class used as a type does not.
constexpr std::string_view EXPORT_MACROS = R"(namespace leveldb {
class LEVELDB_EXPORT DB {
 public:
  virtual ~DB();
  virtual Status Put(const WriteOptions& options, const Slice& key) = 0;
  class LEVELDB_EXPORT Handler {
   public:
    virtual void Delete(const Slice& key) = 0;
  };
};
struct LEVELDB_EXPORT Options final : public Base {
  Options();
};
class CV_EXPORTS_W Q_DECL_EXPORT Mat : public cv::Base<int> {
  void release();
};
class __declspec(dllexport) Widget {};
class __attribute__((visibility("default"))) Gadget : Base {};
LEVELDB_EXPORT leveldb_cache_t* leveldb_cache_create_lru(size_t capacity);
struct FwdOnly;
void use(struct FwdOnly* p, class Other& o);
struct Holder {
  struct Nested;
  struct Member* member;
  friend class Friend;
};
}
)";

TEST(CppRule, ExportMacroInTheClassHead) {
  const std::vector<Row> expected = {
      {"leveldb", "leveldb", "NAMESPACE", "", 0, 10},
      {"DB", "leveldb.DB", "TYPE", "leveldb", 1, 21},
      {"~DB", "leveldb.DB.~DB", "METHOD", "leveldb.DB", 3, 10},
      {"Put", "leveldb.DB.Put", "METHOD", "leveldb.DB", 4, 17},
      {"Handler", "leveldb.DB.Handler", "TYPE", "leveldb.DB", 5, 23},
      {"Delete", "leveldb.DB.Handler.Delete", "METHOD", "leveldb.DB.Handler", 7, 17},
      {"Options", "leveldb.Options", "TYPE", "leveldb", 10, 22},
      {"Options", "leveldb.Options.Options", "METHOD", "leveldb.Options", 11, 2},
      {"Mat", "leveldb.Mat", "TYPE", "leveldb", 13, 33},
      {"release", "leveldb.Mat.release", "METHOD", "leveldb.Mat", 14, 7},
      {"Widget", "leveldb.Widget", "TYPE", "leveldb", 16, 28},
      {"Gadget", "leveldb.Gadget", "TYPE", "leveldb", 17, 45},
      // Before a function's return type the macro is no scope either.
      {"leveldb_cache_create_lru", "leveldb.leveldb_cache_create_lru", "METHOD", "leveldb", 18, 32},
      // Forward declarations standing alone declare; uses do not.
      {"FwdOnly", "leveldb.FwdOnly", "TYPE", "leveldb", 19, 7},
      {"use", "leveldb.use", "METHOD", "leveldb", 20, 5},
      {"Holder", "leveldb.Holder", "TYPE", "leveldb", 21, 7},
      {"Nested", "leveldb.Holder.Nested", "TYPE", "leveldb.Holder", 22, 9},
  };
  EXPECT_EQ(extract_rows("cpp", EXPORT_MACROS), expected);
}

// Annotation macros after the parameters are no names; a macro call in a
// body, a macro before the return type and a qualifier stay as they are.
constexpr std::string_view ANNOTATION_MACROS = R"(class Mutex {
 public:
  void Lock() EXCLUSIVE_LOCK_FUNCTION() { mu_.lock(); }
  void AssertHeld() ASSERT_EXCLUSIVE_LOCK() {}
  bool Held() const LOCKS_EXCLUDED(mu_) SHARED_LOCKS_REQUIRED(other_);
  void Wait()
      EXCLUSIVE_LOCKS_REQUIRED(mu_);
};
void Free() NO_THREAD_SAFETY_ANALYSIS {}
void DBImpl::Get(int x) EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
  if (x) CHECK(x);
}
EXPORT int Plain(int y) const;
)";

TEST(CppRule, AnnotationMacrosAfterTheParameters) {
  const std::vector<Row> expected = {
      {"Mutex", "Mutex", "TYPE", "", 0, 6},
      {"Lock", "Mutex.Lock", "METHOD", "Mutex", 2, 7},
      {"AssertHeld", "Mutex.AssertHeld", "METHOD", "Mutex", 3, 7},
      {"Held", "Mutex.Held", "METHOD", "Mutex", 4, 7},
      {"Wait", "Mutex.Wait", "METHOD", "Mutex", 5, 7},
      {"Free", "Free", "METHOD", "", 8, 5},
      {"Get", "DBImpl.Get", "METHOD", "", 9, 13},
      {"Plain", "Plain", "METHOD", "", 12, 11},
  };
  EXPECT_EQ(extract_rows("cpp", ANNOTATION_MACROS), expected);
  // The definition keeps its body.
  const ParsedSyntax parsed = extract("cpp", ANNOTATION_MACROS);
  EXPECT_EQ(parsed.symbols[1].declaration.end_line, 2);
  EXPECT_EQ(parsed.symbols[6].declaration.end_line, 11);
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
