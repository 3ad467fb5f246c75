/*
 * Builds OsError messages, walks a chain of nested causes outermost first, and names an
 * exception's kind; the helpers keep no state and may be called in any order.
 */
#include "dravik/base/error.h"

#include <cerrno>
#include <cstring>

namespace dravik {

OsError os_error(int code, const std::string& what) {
  // The system's text names a "device"; a user looks for a full disk.
  if (code == ENOSPC)
    return OsError(code, what + ": the disk is full (" + std::strerror(code) + ")");
  return OsError(code, what + ": " + std::strerror(code));
}

void for_each_cause(const std::exception& e,
                    const std::function<void(const std::exception&)>& visit) {
  visit(e);
  try {
    // rethrow_if_nested rethrows only when e carries a nested cause; a cause that is not a
    // std::exception lands in the empty handler below and ends the walk there.
    std::rethrow_if_nested(e);
  } catch (const std::exception& cause) {
    for_each_cause(cause, visit);
  } catch (...) {
  }
}

std::string kind_name(const std::exception& e) {
  if (auto* err = dynamic_cast<const Error*>(&e)) return err->kind();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
  return "Exception";
}

}  // namespace dravik
