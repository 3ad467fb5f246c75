// Error kinds shared by every unit.
//
// Every failure dravik reports is a dravik::Error (or a subclass); kind()
// names the failure's kind the way messages and callers refer to it. A cause
// is attached with std::throw_with_nested and can be walked with
// for_each_cause(). Ctrl-C is the separate Interrupted, which is not an Error:
// handlers of Error never swallow it.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace dravik {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* kind() const noexcept { return "Error"; }
};

// Declares `class Name : public Base` whose kind() is "Name".
#define DRAVIK_ERROR_KIND(Name, Base)                            \
  class Name : public Base {                                     \
   public:                                                       \
    using Base::Base;                                            \
    const char* kind() const noexcept override { return #Name; } \
  }

// A value that is unusable for the operation (an invalid argument).
DRAVIK_ERROR_KIND(ValueError, Error);
// A failure of the system's own runtime steps with a fixed message.
DRAVIK_ERROR_KIND(RuntimeError, Error);
// A requested item that does not exist.
DRAVIK_ERROR_KIND(NotFoundError, Error);

// A failed operating-system call; code() is the errno value.
class OsError : public Error {
 public:
  OsError(int code, const std::string& what) : Error(what), code_(code) {}
  const char* kind() const noexcept override { return "OSError"; }
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// Builds an OsError for errno `code`: "<what>: <strerror>", or "<what>: the
// disk is full (<strerror>)" for ENOSPC.
OsError os_error(int code, const std::string& what);

// The user pressed Ctrl-C (or the process was asked to terminate) while the
// program worked or waited for them. Deliberately not a std::exception, so
// handlers of ordinary failures never swallow it. `signal` is the request's
// signal number, which the program ends with once it has cleaned up.
struct Interrupted {
  int signal = 2;  // SIGINT
};

// Throws `error` with the exception currently being handled as its cause.
// REQUIRES: called from inside a catch block.
template <class E>
[[noreturn]] void raise_from_current(E error) {
  std::throw_with_nested(std::move(error));
}

// Calls `visit` on `e` and then on each nested cause, outermost first.
void for_each_cause(const std::exception& e,
                    const std::function<void(const std::exception&)>& visit);

// The kind name of any exception: kind() for Error, a generic name otherwise.
std::string kind_name(const std::exception& e);

}  // namespace dravik
