#include "dravik/mcp/tool_list.h"

#include "dravik/base/text.h"
#include "dravik/mcp/protocol_version.h"
#include "dravik/mcp/tool_output_schema.h"
#include "dravik/server/agent_tools.h"

namespace dravik::mcp {
namespace {

// A parameter that binding takes null for (as not given) names null among
// its types, so that a client checking its arguments against the schema
// lets through what the tool takes.
Json property(const server::ToolParam& param) {
  const std::string_view type = server::schema_type_name(param.type);
  Json schema = {
      {"type", server::takes_null(param.type) ? Json::array({type, "null"}) : Json(type)}};
  if (type == "string") schema["maxLength"] = server::MAX_TEXT_ARGUMENT_CHARS;
  if (!param.description.empty()) schema["description"] = param.description;
  if (!param.choices.empty()) schema["enum"] = param.choices;
  if (param.minimum) schema["minimum"] = *param.minimum;
  if (param.maximum) schema["maximum"] = *param.maximum;
  if (param.default_value && !param.default_value->is_null()) {
    schema["default"] = *param.default_value;
  }
  return schema;
}

// Hints for the client: whether the tool only reads, and that it acts on
// local data only. The one tool that changes something starts an index
// run, which replaces nothing a user made.
Json annotations(const server::ToolDescriptor& tool) {
  Json hints = {{"readOnlyHint", tool.read_only}};
  if (!tool.read_only) hints["destructiveHint"] = false;
  hints["openWorldHint"] = false;
  return hints;
}

// The JSON Schema object of a tool's arguments: what binding enforces
// (server/tool_arguments.h), short of the alternative sets (symbol, or path
// and line), which the tool's description states: several clients refuse
// anyOf or oneOf at the top of an input schema.
Json input_schema(const server::ToolDescriptor& tool) {
  Json properties = Json::object();
  Json required = Json::array();
  Json dependent = Json::object();
  for (const server::ToolParam& param : tool.params) {
    properties[param.name] = property(param);
    if (param.required()) required.push_back(param.name);
    if (!param.needs.empty()) dependent[param.name] = param.needs;
  }
  Json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) schema["required"] = std::move(required);
  if (!dependent.empty()) schema["dependentRequired"] = std::move(dependent);
  schema["additionalProperties"] = false;
  return schema;
}

// One tool as tools/list describes it.
Json tool_entry(const server::ToolDescriptor& tool) {
  return {{"name", tool.name},
          {"title", tool.title},
          {"description", text::strip(tool.doc)},
          {"inputSchema", input_schema(tool)},
          {"outputSchema", tool_output_schema(tool.name)},
          {"annotations", annotations(tool)}};
}

}  // namespace

const Json& tool_list_result() {
  static const Json result = [] {
    Json tools = Json::array();
    for (const server::AgentTool& tool : server::agent_tools()) {
      tools.push_back(tool_entry(tool.descriptor));
    }
    return Json{{"tools", std::move(tools)}};
  }();
  return result;
}

Json tool_list_in_revision(std::string_view version) {
  Json list = tool_list_result();
  for (Json& tool : list["tools"]) {
    if (version < STRUCTURED_OUTPUT_VERSION) {
      tool.erase("title");
      tool.erase("outputSchema");
    }
    if (version < TOOL_ANNOTATIONS_VERSION) tool.erase("annotations");
  }
  return list;
}

}  // namespace dravik::mcp
