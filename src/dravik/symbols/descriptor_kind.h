// The kinds of SCIP descriptors, shared by syntax extraction (which assigns
// them to declarations), the declaration store (which stores their text) and
// symbol lookup (which ranks by them).
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace dravik::symbols {

// Declared order matters: iteration yields PARAMETER before TYPE_PARAMETER.
enum class DescriptorKind { NAMESPACE, TYPE, TERM, METHOD, PARAMETER, TYPE_PARAMETER, META };

inline constexpr std::array<DescriptorKind, 7> ALL_DESCRIPTOR_KINDS = {
    DescriptorKind::NAMESPACE, DescriptorKind::TYPE,      DescriptorKind::TERM,
    DescriptorKind::METHOD,    DescriptorKind::PARAMETER, DescriptorKind::TYPE_PARAMETER,
    DescriptorKind::META,
};

// The member's text: its own name ("NAMESPACE", "TYPE", ...).
constexpr std::string_view to_string(DescriptorKind kind) {
  switch (kind) {
    case DescriptorKind::NAMESPACE:
      return "NAMESPACE";
    case DescriptorKind::TYPE:
      return "TYPE";
    case DescriptorKind::TERM:
      return "TERM";
    case DescriptorKind::METHOD:
      return "METHOD";
    case DescriptorKind::PARAMETER:
      return "PARAMETER";
    case DescriptorKind::TYPE_PARAMETER:
      return "TYPE_PARAMETER";
    case DescriptorKind::META:
      return "META";
  }
  return "";
}

// Exact, case-sensitive match of one of the seven texts; nullopt otherwise.
constexpr std::optional<DescriptorKind> descriptor_kind_from_string(std::string_view text) {
  for (DescriptorKind kind : ALL_DESCRIPTOR_KINDS) {
    if (to_string(kind) == text) return kind;
  }
  return std::nullopt;
}

}  // namespace dravik::symbols
