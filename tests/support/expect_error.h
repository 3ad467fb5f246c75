// Expected failures in tests: expect_error<E>(call, check) runs `call`, which
// must throw an E, and hands what it threw to `check`; error_message<E>(call)
// returns the message instead. A call that returns, or throws anything else,
// fails the test (without ending it).
#pragma once

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace dravik::testkit {

namespace detail {
inline std::string type_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 ? name.get() : type.name();
}
}  // namespace detail

template <class E, class Call, class Check>
void expect_error(Call&& call, Check&& check) {
  try {
    std::forward<Call>(call)();
  } catch (const std::exception& e) {
    if constexpr (std::is_same_v<E, std::exception>) {
      std::forward<Check>(check)(e);
    } else if (const auto* expected = dynamic_cast<const E*>(&e)) {
      std::forward<Check>(check)(*expected);
    } else {
      ADD_FAILURE() << "expected " << detail::type_name(typeid(E)) << ", caught "
                    << detail::type_name(typeid(e)) << ": " << e.what();
    }
    return;
  }
  ADD_FAILURE() << "expected " << detail::type_name(typeid(E)) << ", nothing was thrown";
}

template <class E, class Call>
std::string error_message(Call&& call) {
  std::string message;
  expect_error<E>(std::forward<Call>(call), [&](const E& e) { message = e.what(); });
  return message;
}

}  // namespace dravik::testkit
