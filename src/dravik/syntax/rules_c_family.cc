// Declarations of C and C++. A declared name sits at the bottom of a chain of
// declarators (pointer, array, reference, function, parentheses), and the
// operator nearest to the name decides whether a function (a method) or a
// variable (nothing) is declared, as in C's own reading: int *f(void) is a
// function, int (*f)(void) a pointer variable. Typedef names are always
// types. A struct, union, enum or (in C++) class specifier declares a type
// when it has a body or is a forward declaration standing alone (struct S;);
// everywhere else it only uses the type. C++ adds namespaces (an anonymous
// one is transparent), namespace aliases and using aliases; qualified names
// of out-of-line definitions are flattened (A::B::f is f with the prefix
// A.B.). Templates arrive unwrapped by the walk. Declarations misread around
// an API macro before the return type are named as written, and no name is
// ever a keyword; export macros in class heads are left out by the parser
// pool (class_head_macros.h).
#include <string>
#include <utility>

#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

constexpr std::string_view C_SPECIFIER_TYPES[] = {"struct_specifier", "union_specifier",
                                                  "enum_specifier"};
constexpr std::string_view C_DECLARATOR_OWNERS[] = {"declaration", "function_definition",
                                                    "type_definition"};
constexpr std::string_view CPP_DECLARATOR_OWNERS[] = {"declaration", "function_definition",
                                                      "type_definition", "field_declaration"};
constexpr std::string_view C_TRANSPARENT_WRAPPERS[] = {"parenthesized_declarator",
                                                       "attributed_declarator"};
constexpr std::string_view C_FUNCTION_WRAPPERS[] = {"function_declarator"};
constexpr std::string_view C_VARIABLE_WRAPPERS[] = {
    "pointer_declarator", "array_declarator", "reference_declarator", "pointer_type_declarator"};
constexpr std::string_view QUALIFIED_LEAF_TYPES[] = {"qualified_identifier"};

// The keywords of C and C++, among them the primitive types, each with a
// blank before and after.
constexpr std::string_view KEYWORDS =
    " _Alignas _Alignof _Atomic _Bool _Complex _Generic _Imaginary _Noreturn _Static_assert"
    " _Thread_local alignas alignof asm auto bool break case catch char char16_t char32_t"
    " char8_t class co_await co_return co_yield concept const const_cast consteval constexpr"
    " constinit continue decltype default delete do double dynamic_cast else enum explicit"
    " export extern false float for friend goto if inline int long mutable namespace new"
    " noexcept nullptr operator private protected public register reinterpret_cast requires"
    " restrict return short signed sizeof static static_assert static_cast struct switch"
    " template this thread_local throw true try typedef typeid typename union unsigned using"
    " virtual void volatile wchar_t while ";

bool is_keyword(std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t at = KEYWORDS.find(word); at != std::string_view::npos;
       at = KEYWORDS.find(word, at + 1)) {
    if (KEYWORDS[at - 1] == ' ' && KEYWORDS[at + word.size()] == ' ') return true;
  }
  return false;
}

enum class Operator { NONE, FUNCTION, VARIABLE };

struct DeclaredName {
  TSNode leaf;
  std::string prefix;
  DescriptorKind kind;
};

// Preprocessor blocks, which leave the scope of what they hold unchanged.
constexpr std::string_view PREPROC_BLOCKS[] = {"preproc_if", "preproc_ifdef", "preproc_else",
                                               "preproc_elif", "preproc_elifdef"};
// Where a bodiless specifier is a forward declaration standing alone
// (struct S;): at file scope, also inside an extern "C" block.
constexpr std::string_view FILE_SCOPES[] = {"translation_unit", "declaration_list"};

enum class Language { C, CPP };

// The node that holds `node` as a declaration or statement, passing over
// preprocessor blocks; a null node at the root.
TSNode enclosing_scope(TSNode node) {
  TSNode scope = ts_node_parent(node);
  while (!ts_node_is_null(scope) && type_in(node_type(scope), PREPROC_BLOCKS)) {
    scope = ts_node_parent(scope);
  }
  return scope;
}

// True when the bodiless specifier `node` is a forward declaration standing
// alone: at file scope in C; in C++ also in a namespace, under a template
// head, or as a class member without a declarator (class A { class B; };).
bool is_forward_declaration(TSNode node, Language language) {
  TSNode scope = enclosing_scope(node);
  if (ts_node_is_null(scope)) return false;
  const std::string_view type = node_type(scope);
  if (type_in(type, FILE_SCOPES)) return true;
  if (language == Language::C) return false;
  if (type == "template_declaration") return true;
  return type == "field_declaration" && ts_node_is_null(field(scope, "declarator"));
}

// A specifier with a body declares its type; a bodiless one only when it is
// a forward declaration standing alone. Everywhere else (struct S *p, a
// parameter, a member's type, a typedef's target, a cast, sizeof) it uses
// the type, and a row there would bury the definition among the uses.
std::optional<RuleOutcome> specifier_rule(TSNode node, Language language) {
  TSNode name = field(node, "name");
  if (!is_valid_identifier(name)) return std::nullopt;
  if (ts_node_is_null(field(node, "body")) && !is_forward_declaration(node, language)) {
    return std::nullopt;
  }
  return declaration(candidate(name, TYPE));
}

// One step through a declarator that adds no operator.
TSNode declarator_inner(TSNode node) {
  TSNode inner = field(node, "declarator");
  if (!ts_node_is_null(inner)) return inner;
  const uint32_t count = ts_node_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(node, i);
    const std::string_view type = node_type(child);
    if (type != "(" && type != ")") return child;
  }
  return TSNode{};
}

// The declarator below a function or variable operator. The C++ reference
// declarator keeps its inner declarator without a field, after the & or &&
// token; stepping into it keeps functions that return a reference
// (int& f(); A& operator=(const A&);) instead of losing them.
TSNode operator_inner(TSNode node) {
  TSNode inner = field(node, "declarator");
  if (!ts_node_is_null(inner) || node_type(node) != "reference_declarator") return inner;
  return ts_node_named_child_count(node) > 0 ? ts_node_named_child(node, 0) : TSNode{};
}

// A::B::f gives the leaf f and the prefix "A.B."; the scopes keep their text
// as written (Box<T>::put gives "Box<T>."), and ::f stays the leaf ::f.
std::pair<TSNode, std::string> flatten_qualified_name(TSNode node, std::string_view source) {
  std::string prefix;
  while (!ts_node_is_null(node) && type_in(node_type(node), QUALIFIED_LEAF_TYPES)) {
    TSNode scope = field(node, "scope");
    TSNode name = field(node, "name");
    if (ts_node_is_null(scope) || ts_node_is_null(name)) break;
    prefix += text(source, scope) + ".";
    node = name;
  }
  return {node, std::move(prefix)};
}

// The name inside the parentheses of a misread `int (name)` or
// `int (*name(params))`: the parameter list of the inner function declarator
// holds one parameter whose type is the name, alone or with the parameter
// list of the function the name declares (the error node before it holds
// the "*"). A null node for anything else, such as the pointer variable of
// `int (*name)`.
TSNode parenthesised_name(TSNode parameters) {
  TSNode error{};
  TSNode parameter{};
  const uint32_t count = ts_node_named_child_count(parameters);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_named_child(parameters, i);
    const std::string_view type = node_type(child);
    if (type == "comment") continue;
    if (type == "ERROR" && ts_node_is_null(error) && ts_node_is_null(parameter)) {
      error = child;
    } else if (type == "parameter_declaration" && ts_node_is_null(parameter)) {
      parameter = child;
    } else {
      return TSNode{};
    }
  }
  if (ts_node_is_null(parameter)) return TSNode{};
  TSNode name = field(parameter, "type");
  if (ts_node_is_null(name) || node_type(name) != "type_identifier") return TSNode{};
  TSNode declarator = field(parameter, "declarator");
  if (ts_node_is_null(declarator)) {
    return ts_node_is_null(error) && ts_node_named_child_count(parameter) == 1 ? name : TSNode{};
  }
  return node_type(declarator) == "abstract_function_declarator" ? name : TSNode{};
}

// An API macro before the return type (LUA_API int (lua_gettop) (...);
// LUALIB_API lua_Integer luaL_len (...)) makes the grammars take the macro
// for the return type and the return type for the declared name. The name is
// then inside the parentheses of an inner function declarator (a function
// returning a function, which neither language allows), or the lone
// identifier of an error node between the declarator and the parameters.
// A null node when `function` reads as written.
TSNode name_after_misread_return_type(TSNode function) {
  TSNode inner = field(function, "declarator");
  if (ts_node_is_null(inner)) return TSNode{};
  if (node_type(inner) == "function_declarator") {
    TSNode misread_type = field(inner, "declarator");
    TSNode parameters = field(inner, "parameters");
    if (ts_node_is_null(misread_type) || node_type(misread_type) != "identifier" ||
        ts_node_is_null(parameters)) {
      return TSNode{};
    }
    return parenthesised_name(parameters);
  }
  if (node_type(inner) != "identifier") return TSNode{};
  const uint32_t count = ts_node_child_count(function);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(function, i);
    if (node_type(child) == "ERROR" && ts_node_child_count(child) == 1 &&
        node_type(ts_node_child(child, 0)) == "identifier") {
      return ts_node_child(child, 0);
    }
  }
  return TSNode{};
}

// True for `EXPORT T* f(...)` read by C++ as the pointer to member T::*f
// with the "::" missing: T is the return type, and the name lies below.
bool is_misread_scope(TSNode qualified) {
  const uint32_t count = ts_node_child_count(qualified);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(qualified, i);
    if (ts_node_is_missing(child) && node_type(child) == "::") return true;
  }
  return false;
}

// The descent from a declarator to the declared name; nullopt for variables
// and for chains that end without a name.
std::optional<DeclaredName> declarator_walk(TSNode node, std::string_view source, bool is_typedef) {
  Operator first_op = Operator::NONE;
  while (!ts_node_is_null(node)) {
    const std::string_view type = node_type(node);
    if (type_in(type, C_TRANSPARENT_WRAPPERS)) {
      node = declarator_inner(node);
    } else if (type_in(type, C_FUNCTION_WRAPPERS)) {
      first_op = Operator::FUNCTION;
      TSNode misread = name_after_misread_return_type(node);
      node = ts_node_is_null(misread) ? operator_inner(node) : misread;
    } else if (type_in(type, C_VARIABLE_WRAPPERS)) {
      first_op = Operator::VARIABLE;
      node = operator_inner(node);
    } else if (type == "qualified_identifier" && is_misread_scope(node)) {
      node = field(node, "name");
    } else {
      break;
    }
  }
  if (ts_node_is_null(node)) return std::nullopt;
  auto [leaf, prefix] = flatten_qualified_name(node, source);
  // A keyword read as a name (error recovery around a macro) is no name.
  if (!is_valid_identifier(leaf) || is_keyword(text(source, leaf))) return std::nullopt;
  if (is_typedef) return DeclaredName{leaf, std::move(prefix), TYPE};
  if (first_op == Operator::FUNCTION) return DeclaredName{leaf, std::move(prefix), METHOD};
  return std::nullopt;
}

// `MEM_STATIC BIT_DStream_status BIT_reloadDStream(BIT_DStream_t* bitD);`
// and `ZSTDLIB_API ZSTD_CStream* ZSTD_createCStream(void);` misread by C as
// the variable declaration `MEM_STATIC BIT_DStream_status` with its ";"
// missing, followed by a call or its dereference, a statement that cannot
// stand at file scope: the prototype of the called name.
std::optional<RuleOutcome> misread_prototype_rule(TSNode statement) {
  TSNode scope = enclosing_scope(statement);
  if (ts_node_is_null(scope) || !type_in(node_type(scope), FILE_SCOPES)) return std::nullopt;
  TSNode before = ts_node_prev_sibling(statement);
  if (ts_node_is_null(before) || node_type(before) != "declaration") return std::nullopt;
  TSNode type = field(before, "type");
  TSNode declarator = field(before, "declarator");
  const uint32_t count = ts_node_child_count(before);
  if (ts_node_is_null(type) || node_type(type) != "type_identifier" ||
      ts_node_is_null(declarator) || node_type(declarator) != "identifier" || count == 0 ||
      !ts_node_is_missing(ts_node_child(before, count - 1))) {
    return std::nullopt;
  }
  TSNode call =
      ts_node_named_child_count(statement) == 1 ? ts_node_named_child(statement, 0) : TSNode{};
  if (!ts_node_is_null(call) && node_type(call) == "pointer_expression") {
    call = field(call, "argument");
  }
  if (ts_node_is_null(call) || node_type(call) != "call_expression") return std::nullopt;
  TSNode name = field(call, "function");
  if (ts_node_is_null(name) || node_type(name) != "identifier") return std::nullopt;
  return declaration(candidate(name, METHOD));
}

// Declarations, function definitions, typedefs and C++ class members: only
// the first declarator is examined (int a, f(void); declares nothing).
std::optional<RuleOutcome> declarator_owner_rule(TSNode node, std::string_view source) {
  TSNode declarator = field(node, "declarator");
  if (ts_node_is_null(declarator)) return std::nullopt;
  std::optional<DeclaredName> declared =
      declarator_walk(declarator, source, node_type(node) == "type_definition");
  if (!declared) return std::nullopt;
  return declaration(candidate(declared->leaf, declared->kind, std::move(declared->prefix)));
}

// A namespace is named by its whole name (A::B stays one symbol); an
// anonymous one emits nothing and leaves its contents as if outside it.
std::optional<RuleOutcome> namespace_rule(TSNode node) {
  std::optional<RuleOutcome> named = simple(node, "name", NAMESPACE);
  return named ? named : RuleOutcome{};
}

}  // namespace

std::optional<RuleOutcome> rule_c(TSNode node, std::string_view source) {
  const std::string_view type = node_type(node);
  if (type_in(type, C_SPECIFIER_TYPES)) return specifier_rule(node, Language::C);
  if (type_in(type, C_DECLARATOR_OWNERS)) return declarator_owner_rule(node, source);
  if (type == "expression_statement") return misread_prototype_rule(node);
  return std::nullopt;
}

std::optional<RuleOutcome> rule_cpp(TSNode node, std::string_view source) {
  const std::string_view type = node_type(node);
  if (type_in(type, C_SPECIFIER_TYPES) || type == "class_specifier") {
    return specifier_rule(node, Language::CPP);
  }
  if (type_in(type, CPP_DECLARATOR_OWNERS)) return declarator_owner_rule(node, source);
  if (type == "namespace_definition") return namespace_rule(node);
  if (type == "namespace_alias_definition") return simple(node, "name", NAMESPACE);
  if (type == "alias_declaration") return simple(node, "name", TYPE);
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
