/*
 * Answers one tools/call request in three steps: check the request's "name" and "arguments", bind
 * the arguments to the tool's descriptor, then run the tool and wrap what it returns as a
 * CallToolResult. Tools that are not semantic run on the calling thread. Semantic tools run
 * through the gate, which can be cancelled through `cancel`. Malformed requests throw RpcError,
 * and cancellation is rethrown. Every other failure becomes an isError result the agent can read
 * and act on. call_result_in_revision then trims a finished result for the version the session
 * agreed.
 */
#include "dravik/mcp/tool_call.h"

#include <iostream>
#include <optional>
#include <string>

#include "dravik/mcp/jsonrpc.h"
#include "dravik/mcp/protocol_version.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_arguments.h"

namespace dravik::mcp {
namespace {

// A single MCP text content block holding `text`.
Json text_item(std::string text) { return {{"type", "text"}, {"text", std::move(text)}}; }

// The answer is always given as JSON text, but only an object also goes into structuredContent.
// For example, the answer [1,2] gives one text item "[1,2]" and no structuredContent.
Json answer_result(Json answer) {
  Json result = {{"content", Json::array({text_item(json_text(answer))})}};
  if (answer.is_object()) result["structuredContent"] = std::move(answer);
  return result;
}

// An error the agent can act on: the message as text, then (when the error
// value tells more, such as the candidates of an ambiguous symbol) the
// whole value as JSON.
Json error_result(const std::string& message, const Json& value = nullptr) {
  // A second text item is added only when the value holds more than its "error" member.
  // {"error":"x"} gives the message alone, while {"error":"x","candidates":[...]} also adds the
  // whole value as JSON.
  Json content = Json::array({text_item(message)});
  if (value.is_object() && value.size() > 1) content.push_back(text_item(json_text(value)));
  Json result = {{"content", std::move(content)}};
  if (value.is_object()) result["structuredContent"] = value;
  result["isError"] = true;
  return result;
}

// An error outcome's value is read through its "error" member. A string is used as the message as
// it stands; any other value is serialized.
Json outcome_result(server::ToolOutcome outcome) {
  if (!outcome.is_error) return answer_result(std::move(outcome.value));
  const Json& error = outcome.value.at("error");
  return error_result(error.is_string() ? error.get<std::string>() : json_text(error),
                      outcome.value);
}

}  // namespace

Json call_tool(const std::shared_ptr<server::ToolServer>& tools, server::SemanticGate& gate,
               const Json& params, std::stop_token cancel) {
  // Missing or non-string names are protocol errors (RpcError), not tool errors, so the dispatcher
  // answers them with a JSON-RPC error.
  const auto name = params.find("name");
  if (name == params.end() || !name->is_string()) {
    throw RpcError(INVALID_PARAMS, "Invalid params: tools/call needs the tool's \"name\"");
  }
  const server::AgentTool* tool = server::find_agent_tool(name->get_ref<const std::string&>());
  if (tool == nullptr) {
    throw RpcError(INVALID_PARAMS, "Unknown tool: " + name->get<std::string>());
  }
  Json arguments = Json::object();
  // A null "arguments" counts as not given, so the tool binds against an empty object.
  if (const auto given = params.find("arguments"); given != params.end() && !given->is_null()) {
    if (!given->is_object()) {
      throw RpcError(INVALID_PARAMS, "Invalid params: \"arguments\" must be an object");
    }
    arguments = *given;
  }

  // A binding failure is returned as an isError result rather than thrown, because the agent can
  // correct its arguments and retry.
  std::optional<server::ToolArguments> bound;
  try {
    bound = server::ToolArguments::bind(tool->descriptor, arguments);
  } catch (const server::ToolArgumentError& e) {
    return error_result(e.what());
  }
  try {
    // Tools that are not semantic run directly on this thread and skip the gate.
    if (!tool->semantic) return outcome_result(server::call_agent_tool(*tools, *tool, *bound));
    // The call owns what it reads: it may outlive this request.
    Json outcome = gate.run(
        [tools, tool, args = std::move(*bound)] {
          server::ToolOutcome done = server::call_agent_tool(*tools, *tool, args);
          // The gate carries only Json, so the outcome is packed as value and isError here and
          // unpacked into a ToolOutcome below.
          return Json{{"value", std::move(done.value)}, {"isError", done.is_error}};
        },
        cancel);
    return outcome_result({std::move(outcome["value"]), outcome["isError"].get<bool>()});
  } catch (const server::SemanticTimeoutError& e) {
    return error_result(e.what());
  } catch (const server::SemanticCancelledError&) {
    throw;
  } catch (const std::exception& e) {
    std::cerr << "mcp: tools/call " << tool->descriptor.name << ": " << kind_name(e) << ": "
              << e.what() << std::endl;
    return error_result(e.what());
  }
}

Json call_result_in_revision(Json result, std::string_view version) {
  // Versions are compared as text, so this works only while version strings sort lexicographically
  // in release order.
  if (version < STRUCTURED_OUTPUT_VERSION) result.erase("structuredContent");
  return result;
}

}  // namespace dravik::mcp
