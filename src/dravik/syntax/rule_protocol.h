// The vocabulary declaration rules are written in.
//
// A rule is a pure function of one parse-tree node (already unwrapped by the
// walk) and the file's raw bytes. It answers nothing (the node declares
// nothing), or a RuleOutcome in one of four forms:
//   declaration     one candidate
//   header          one candidate and is_header: the candidate qualifies the
//                   later siblings of its node instead of its own children
//   qualifier-only  no candidate, a qualifier_extension appended to the
//                   qualification of everything below the node
//   empty           no field set; treated exactly like no outcome
// Rules never build symbols: the walk (walk.h) turns outcomes into symbols.
// Malformed input gives no outcome, never an error. Node-type and field names
// are the grammars' own, matched exactly.
//
// Everything here is pure and thread-safe; nodes belong to the worker that
// parsed their tree.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/symbols/descriptor_kind.h"
#include "dravik/syntax/node_reads.h"

namespace dravik::syntax::detail {

using symbols::DescriptorKind;

// Kind aliases used by the rules.
inline constexpr DescriptorKind TYPE = DescriptorKind::TYPE;
inline constexpr DescriptorKind METHOD = DescriptorKind::METHOD;
inline constexpr DescriptorKind NAMESPACE = DescriptorKind::NAMESPACE;
inline constexpr DescriptorKind TERM = DescriptorKind::TERM;

// One declaration that a node produces.
struct Candidate {
  TSNode identifier;  // its text is the name, its span the selection
  DescriptorKind kind;
  // Qualification folded verbatim into this declaration's own qualified name
  // (a Go receiver type, a C++ out-of-line scope), separator included. It
  // creates no parent symbol.
  std::string qualifier_prefix;
};

// What a recognised node contributes (see the forms above).
struct RuleOutcome {
  std::vector<Candidate> candidates;  // zero or one; only the first is used
  bool is_header = false;
  std::string qualifier_extension;  // used only when there is no candidate
};

// A declaration rule. REQUIRES: `node` is not null; `source` is the buffer the
// node's tree was parsed from.
using Rule = std::optional<RuleOutcome> (*)(TSNode node, std::string_view source);

// A set of node types, e.g. a `static constexpr std::string_view x[] = {...}`.
using NodeTypes = std::span<const std::string_view>;

using syntax::field;

// The node's grammar type ("ERROR" for a syntax-error node).
inline std::string_view node_type(TSNode node) { return ts_node_type(node); }

// True when `types` contains `type`.
bool type_in(std::string_view type, NodeTypes types);

// False when `node` is null, is an "ERROR" node, was inserted as missing, or
// is empty (some grammars recover from a missing name with an empty node that
// is not flagged as missing).
bool is_valid_identifier(TSNode node);

// A candidate, or nullopt unless is_valid_identifier(identifier).
std::optional<Candidate> candidate(TSNode identifier, DescriptorKind kind,
                                   std::string qualifier_prefix = {});

// The declaration whose name is the node's child in `field_name`, or nullopt
// when that child is no valid identifier.
std::optional<RuleOutcome> simple(TSNode node, std::string_view field_name, DescriptorKind kind);

// A declaration of one candidate, or nullopt when `c` is nullopt.
std::optional<RuleOutcome> declaration(std::optional<Candidate> c);

// The first child (named or anonymous, in source order) whose type is in
// `types`; a null node when none is.
TSNode child_of_type(TSNode node, NodeTypes types);

// The same, among the children that carry no field name: for grammars that
// leave a declaration's value unfielded (Kotlin properties, C# variables).
TSNode unfielded_child_of_type(TSNode node, NodeTypes types);

// Every child whose field name is `field_name`, in source order.
std::vector<TSNode> field_children(TSNode node, std::string_view field_name);

// Strict UTF-8 text of the node's bytes. Throws ValueError when not UTF-8.
std::string text(std::string_view source, TSNode node);

}  // namespace dravik::syntax::detail
