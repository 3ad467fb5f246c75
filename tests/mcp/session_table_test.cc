// The HTTP endpoint's sessions: random ids, the least recently used one
// dropped when the table is full, and sessions their client ends.
#include "dravik/mcp/session_table.h"

#include <gtest/gtest.h>

#include <regex>

#include "scratch.h"

namespace dravik::mcp {
namespace {

TEST(SessionTable, KeepsTheMostRecentlyUsedSessionsUpToItsCapacity) {
  testkit::ScratchDir dir;
  server::SemanticGate gate;
  auto tools = std::make_shared<server::ToolServer>(dir / "data", dir / "bin/dravik");
  auto session = [&] { return std::make_shared<Session>(tools, gate); };

  SessionTable table(2);
  const std::string first = table.add(session());
  const std::string second = table.add(session());
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}")));
  EXPECT_NE(first, second);
  EXPECT_EQ(table.find("0123"), nullptr);

  ASSERT_NE(table.find(first), nullptr);  // now the second is the least recently used
  const std::string third = table.add(session());
  EXPECT_EQ(table.size(), 2u);
  EXPECT_NE(table.find(first), nullptr);
  EXPECT_EQ(table.find(second), nullptr);
  EXPECT_NE(table.find(third), nullptr);

  EXPECT_TRUE(table.remove(first));
  EXPECT_FALSE(table.remove(first));
  EXPECT_EQ(table.find(first), nullptr);
}

}  // namespace
}  // namespace dravik::mcp
