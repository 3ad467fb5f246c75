/*
 * Reads the operator actions' request bodies by one truth rule for JSON values, and maps a spawner
 * payload to an HTTP status, or to a DashboardError for one that carries "error".
 */
#include "dravik/dashboard/action_args.h"

#include <string>
#include <utility>

#include "dravik/dashboard/dashboard_error.h"

namespace dravik::dashboard {

bool truth_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // Every numeric kind is compared as a double, so 0, 0u and -0.0 are false and any other
      // number, such as 0.5, is true.
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
      return !value.empty();
    case Json::value_t::discarded:
      // A discarded value falls out of the switch and counts as false.
      break;
  }
  return false;
}

std::optional<bool> choice(const Json& body, const char* key) {
  auto found = body.find(key);
  if (found == body.end() || found->is_null()) return std::nullopt;
  return truth_value(*found);
}

HandlerResult spawn_reply(Json payload) {
  if (auto error = payload.find("error"); error != payload.end()) {
    // The error check comes first, so a payload holding both "error" and a true "alreadyRunning"
    // yields 400, not 409.
    throw DashboardError(400, error->is_string() ? error->get<std::string>() : json::dump(*error));
  }
  if (auto running = payload.find("alreadyRunning");
      running != payload.end() && truth_value(*running)) {
    payload.erase("alreadyRunning");
    return {409, std::move(payload)};
  }
  return {202, std::move(payload)};
}

}  // namespace dravik::dashboard
