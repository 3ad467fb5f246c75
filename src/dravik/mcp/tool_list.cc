#include "dravik/mcp/tool_list.h"

#include "dravik/base/text.h"
#include "dravik/mcp/protocol_version.h"
#include "dravik/server/agent_tools.h"

namespace dravik::mcp {
namespace {

// An optional parameter whose default is null is simply left out by a
// caller that has no value for it, so its type names no null.
Json property(const server::ToolParam& param) {
  Json schema = {{"type", server::schema_type_name(param.type)}};
  if (schema["type"] == "string") schema["maxLength"] = server::MAX_TEXT_ARGUMENT_CHARS;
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

// The JSON Schema object of a tool's arguments.
Json input_schema(const server::ToolDescriptor& tool) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const server::ToolParam& param : tool.params) {
    properties[param.name] = property(param);
    if (param.required()) required.push_back(param.name);
  }
  Json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

// One tool as tools/list describes it.
Json tool_entry(const server::ToolDescriptor& tool) {
  return {{"name", tool.name},
          {"title", tool.title},
          {"description", text::strip(tool.doc)},
          {"inputSchema", input_schema(tool)},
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
    if (version < STRUCTURED_OUTPUT_VERSION) tool.erase("title");
    if (version < TOOL_ANNOTATIONS_VERSION) tool.erase("annotations");
  }
  return list;
}

}  // namespace dravik::mcp
