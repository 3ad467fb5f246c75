// Removing elements from a repeated message field in place, keeping the
// order of the rest.
#pragma once

namespace dravik::unpacker::detail {

// Keeps the elements of `field` (a protobuf repeated field) for which
// `keep(index, element&)` is true, in their order; `keep` may change the
// element it keeps. Returns how many were removed.
template <class Field, class Keep>
int keep_in_place(Field& field, Keep keep) {
  const int before = field.size();
  int kept = 0;
  for (int i = 0; i < before; ++i) {
    if (!keep(i, *field.Mutable(i))) continue;
    if (kept != i) field.SwapElements(kept, i);
    ++kept;
  }
  field.DeleteSubrange(kept, before - kept);
  return before - kept;
}

}  // namespace dravik::unpacker::detail
