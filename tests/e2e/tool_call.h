// An agent tool called in-process, as the tool server's front ends call it:
// the arguments bound to the tool's descriptor, then the call.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dravik/base/json.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_server.h"

namespace dravik::testkit {

inline Json call_tool(server::ToolServer& tools, const std::string& name, const Json& arguments) {
  const server::AgentTool* tool = server::find_agent_tool(name);
  EXPECT_NE(tool, nullptr) << name;
  auto bound = server::ToolArguments::bind(tool->descriptor, arguments);
  return server::run_agent_tool(tools, *tool, bound);
}

}  // namespace dravik::testkit
