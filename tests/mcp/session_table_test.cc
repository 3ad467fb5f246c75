// The HTTP endpoint's sessions: random ids, sessions that leave when idle
// (not when others arrive), ids their client ended, and a cap that only a
// flood of new sessions reaches.
#include "dravik/mcp/session_table.h"

#include <gtest/gtest.h>

#include <regex>

#include "scratch.h"

namespace dravik::mcp {
namespace {

using namespace std::chrono_literals;

class SessionTableTest : public ::testing::Test {
 protected:
  std::shared_ptr<Session> session() { return std::make_shared<Session>(tools_, gate_); }
  SessionTable::Clock clock() {
    return [this] { return now_; };
  }

  testkit::ScratchDir dir_;
  server::SemanticGate gate_;
  std::shared_ptr<server::ToolServer> tools_ =
      std::make_shared<server::ToolServer>(dir_ / "data", dir_ / "bin/dravik");
  std::chrono::steady_clock::time_point now_;
};

TEST_F(SessionTableTest, SessionsLeaveWhenIdleNotWhenOthersArrive) {
  SessionTable table({.idle_time = 30min, .capacity = 1000}, clock());
  const std::string kept = table.add(session());
  const std::string idle = table.add(session());
  EXPECT_TRUE(std::regex_match(kept, std::regex("[0-9a-f]{32}")));
  EXPECT_TRUE(SessionTable::issued_form(kept));
  EXPECT_NE(kept, idle);
  EXPECT_EQ(table.find("0123"), nullptr);

  // A conformance run's worth of sessions and more evicts nobody.
  for (int i = 0; i < 300; ++i) table.add(session());
  EXPECT_EQ(table.size(), 302u);

  now_ += 20min;
  ASSERT_NE(table.find(kept), nullptr);  // used: idle from here on
  now_ += 20min;
  EXPECT_NE(table.find(kept), nullptr);
  EXPECT_EQ(table.find(idle), nullptr);  // 40 minutes without a request
  table.add(session());                  // a new session clears the idle ones
  EXPECT_EQ(table.size(), 2u);
}

TEST_F(SessionTableTest, AnEndedIdIsRememberedForTheIdleTime) {
  SessionTable table({.idle_time = 30min, .capacity = 1000}, clock());
  const std::string id = table.add(session());
  EXPECT_TRUE(table.remove(id));
  EXPECT_FALSE(table.remove(id));
  EXPECT_EQ(table.find(id), nullptr);
  EXPECT_TRUE(table.ended(id));
  EXPECT_EQ(table.size(), 0u);
  now_ += 31min;
  EXPECT_FALSE(table.ended(id));

  // An id the table does not hold is taken up again; two requests that race
  // for it get the same session.
  const auto first = table.restore(id, session());
  EXPECT_EQ(table.restore(id, session()), first);
  EXPECT_EQ(table.find(id), first);
}

TEST_F(SessionTableTest, OnlyAFloodOfNewSessionsReachesTheCap) {
  SessionTable table({.idle_time = 30min, .capacity = 3}, clock());
  const std::string first = table.add(session());
  now_ += 1s;
  const std::string second = table.add(session());
  now_ += 1s;
  table.add(session());
  ASSERT_NE(table.find(first), nullptr);  // now the second is the least recently used
  table.add(session());
  EXPECT_EQ(table.size(), 3u);
  EXPECT_NE(table.find(first), nullptr);
  EXPECT_EQ(table.find(second), nullptr);
}

}  // namespace
}  // namespace dravik::mcp
