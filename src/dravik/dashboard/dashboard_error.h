// The one failure type through which a dashboard handler chooses the status
// and message of its reply; the dispatcher answers it with that status and
// {"error": message}.
#pragma once

#include <string>

#include "dravik/base/error.h"

namespace dravik::dashboard {

class DashboardError : public Error {
 public:
  DashboardError(int status, const std::string& message) : Error(message), status_(status) {}
  const char* kind() const noexcept override { return "DashboardError"; }
  int status() const noexcept { return status_; }

 private:
  int status_;
};

}  // namespace dravik::dashboard
