// Feeds arbitrary text to the symbol grammar. It must never fail, and what it
// accepts must be consistent: a non-empty name unless escaped, and a dotted
// path that starts with the package and ends with the name.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dravik/symbols/parse_symbol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view symbol(reinterpret_cast<const char*>(data), size);
  std::optional<dravik::symbols::ParsedSymbol> parsed = dravik::symbols::parse_symbol(symbol);
  if (!parsed) return 0;
  const std::string path = parsed->dotted_path();
  if (!path.starts_with(parsed->package + ".") || !path.ends_with("." + parsed->name)) std::abort();
  if (parsed->name.empty() && symbol.find('`') == std::string_view::npos) std::abort();
  if (dravik::symbols::parse_symbol(symbol) != parsed) std::abort();
  return 0;
}
