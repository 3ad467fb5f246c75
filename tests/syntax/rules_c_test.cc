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
      // A bodiless specifier that is not a forward declaration standing
      // alone only uses its type.
      {"take", "take", "METHOD", "", 16, 5},
      {"List", "List", "TYPE", "", 17, 7},
      {"make", "make", "METHOD", "", 18, 13},
      {"Tagged_t", "Tagged_t", "TYPE", "", 19, 33},
      {"Tagged", "Tagged_t.Tagged", "TYPE", "Tagged_t", 19, 15},
      {"Anon", "Anon", "TYPE", "", 20, 26},
  };
  EXPECT_EQ(extract_rows("c", C_FIXTURE), expected);
}

// A struct used as a type (a parameter, a member, a local, a typedef's
// target, a cast or sizeof) declares nothing; only a body or a forward
// declaration standing alone at file scope does.
constexpr std::string_view TYPE_USES = R"(struct redisCommand;
struct redisCommand {
    char *name;
    struct redisCommand *parent;
    union redisValue *value;
};
typedef struct redisCommand redisCommand_t;
struct redisCommand *lookupCommand(struct redisObject *name, enum cmdFlags flags);
void call(struct client *c) {
    struct redisCommand *cmd = c->cmd;
    struct localForward;
    size_t n = sizeof(struct redisCommand) + ((struct client *)c)->argc;
    struct local { int x; } l;
}
#ifdef __cplusplus
extern "C" {
#endif
struct dictEntry;
#ifdef __cplusplus
}
#endif
)";

TEST(CRule, StructUsedAsATypeDeclaresNothing) {
  const std::vector<Row> expected = {
      {"redisCommand", "redisCommand", "TYPE", "", 0, 7},
      {"redisCommand", "redisCommand", "TYPE", "", 1, 7},
      {"redisCommand_t", "redisCommand_t", "TYPE", "", 6, 28},
      {"lookupCommand", "lookupCommand", "METHOD", "", 7, 21},
      {"call", "call", "METHOD", "", 8, 5},
      {"local", "call.local", "TYPE", "call", 12, 11},
      {"dictEntry", "dictEntry", "TYPE", "", 17, 7},
  };
  EXPECT_EQ(extract_rows("c", TYPE_USES), expected);
}

// An API macro before the return type makes the grammar read the type as
// the declared name (int in `LUA_API int (lua_gettop) (...)`, lua_Integer in
// `LUALIB_API lua_Integer luaL_len (...)`); the name is the one the
// parentheses or the parameter list follow, and no row is ever named after
// a keyword.
constexpr std::string_view API_MACROS = R"(LUA_API int   (lua_gettop) (lua_State *L);
LUA_API void  (lua_settop) (lua_State *L, int idx);
LUA_API lua_Number (lua_tonumberx) (lua_State *L, int idx, int *isnum);
LUA_API const char *(lua_typename) (lua_State *L, int tp);
LUALIB_API lua_Integer luaL_len (lua_State *L, int idx) {
  return 0;
}
LUA_API int lua_absindex (lua_State *L, int idx) {
  return idx;
}
int (plain) (int);
int (*pointer) (int);
XXH_PUBLIC_API XXH_errorcode XXH32_freeState(XXH32_state_t* statePtr);
ZSTDLIB_API ZSTD_CStream* ZSTD_createCStream(void);
OSSL_DEPRECATEDIN_3_0 int (*DH_meth_get_init(const DH_METHOD *dhm))(DH *);
LUA_API int (*hook_pointer) (lua_State *L);
)";

TEST(CRule, ApiMacroBeforeTheReturnType) {
  std::vector<Row> expected = {
      {"lua_gettop", "lua_gettop", "METHOD", "", 0, 15},
      {"lua_settop", "lua_settop", "METHOD", "", 1, 15},
      {"lua_tonumberx", "lua_tonumberx", "METHOD", "", 2, 20},
      {"lua_typename", "lua_typename", "METHOD", "", 3, 21},
      {"luaL_len", "luaL_len", "METHOD", "", 4, 23},
      {"lua_absindex", "lua_absindex", "METHOD", "", 7, 12},
      {"plain", "plain", "METHOD", "", 10, 5},
      {"XXH32_freeState", "XXH32_freeState", "METHOD", "", 12, 29},
      {"ZSTD_createCStream", "ZSTD_createCStream", "METHOD", "", 13, 26},
      {"DH_meth_get_init", "DH_meth_get_init", "METHOD", "", 14, 28},
  };
  EXPECT_EQ(extract_rows("c", API_MACROS), expected);
  // C++ reads the last function but one as a variable initialised by a call.
  expected.pop_back();
  EXPECT_EQ(extract_rows("cpp", API_MACROS), expected);
}

}  // namespace
}  // namespace dravik::syntax
