/*
 * Builds the JSON that describes the server to a client. server_info gives the name and build
 * version. initialize_result combines that with the agreed revision, the fixed capabilities and
 * the instructions. discover_result lists every supported revision in place of one agreed version
 * and carries no serverInfo. Both results share capabilities() and SERVER_INSTRUCTIONS, so a
 * change to either shows in handshake and stateless replies alike.
 */
#include "dravik/mcp/server_description.h"

#include "dravik/base/version.h"
#include "dravik/mcp/protocol_version.h"

namespace dravik::mcp {
namespace {

// The tools are the only thing offered, and their list never changes.
Json capabilities() { return {{"tools", {{"listChanged", false}}}}; }

}  // namespace

const std::string_view SERVER_INSTRUCTIONS =
    "dravik answers questions about the code of git repositories it has indexed: definitions, "
    "references, callers and callees, type hierarchies, text and semantic search, and what "
    "depends on a symbol or package.\n\n"
    "Start with getIndexStatus without arguments: it lists the indexed repositories with their "
    "slugs and what each can answer. Then pass a slug as `repo` to the other tools. To add a "
    "repository, call indexRepo with the path of its working tree; getIndexStatus follows the "
    "run.";

Json server_info() { return {{"name", SERVER_NAME}, {"version", build_version()}}; }

Json initialize_result(std::string_view version) {
  return {{"protocolVersion", version},
          {"capabilities", capabilities()},
          {"serverInfo", server_info()},
          {"instructions", SERVER_INSTRUCTIONS}};
}

Json discover_result() {
  Json versions = Json::array();
  // The result starts as an explicit array, so supportedVersions stays an array whatever the list
  // holds, in the order SUPPORTED_PROTOCOL_VERSIONS gives.
  for (std::string_view version : SUPPORTED_PROTOCOL_VERSIONS) versions.push_back(version);
  return {{"supportedVersions", std::move(versions)},
          {"capabilities", capabilities()},
          {"instructions", SERVER_INSTRUCTIONS}};
}

}  // namespace dravik::mcp
