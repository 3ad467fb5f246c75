// The standard-I/O server on pipes: one message (or batch) per line both
// ways, the lines it skips or refuses, and the two ways a session ends.
#include "dravik/mcp/stdio_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "scoped_env.h"
#include "scratch.h"

namespace dravik::mcp {
namespace {

constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})";

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(std::exchange(read, -1));
  }
  void close_write() {
    if (write >= 0) ::close(std::exchange(write, -1));
  }
};

void write_all(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

// Reads from `fd` up to `count` line breaks (or the end).
std::vector<Json> read_lines(int fd, size_t count) {
  std::string text;
  char chunk[4096];
  while (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) < count) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  std::vector<Json> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(Json::parse(text.substr(start, end - start)));
  }
  return lines;
}

class StdioServerTest : public ::testing::Test {
 protected:
  StdioServerTest()
      : home_("DRAVIK_HOME", (dir_ / "data").string()),
        tools_(std::make_shared<server::ToolServer>(dir_ / "data", dir_ / "bin/dravik")),
        session_(tools_, gate_) {}

  testkit::ScratchDir dir_;
  testkit::ScopedEnv home_;
  server::SemanticGate gate_;
  std::shared_ptr<server::ToolServer> tools_;
  Session session_;
  Pipe in_, out_, stop_;
};

TEST_F(StdioServerTest, AnswersEachLineUntilTheInputEnds) {
  std::thread server([&] { serve_stdio(session_, in_.read, out_.write, stop_.read); });
  write_all(in_.write, std::string(kInitialize) + "\r\n");
  write_all(in_.write, "\n  \t \n");                                   // blank lines: skipped
  write_all(in_.write, std::string(MAX_LINE_BYTES + 10, 'x') + "\n");  // refused as a whole
  write_all(in_.write, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                       "\n");
  write_all(in_.write, R"({"jsonrpc":"2.0","id":2,"method":"tools/call",)"
                       R"("params":{"name":"searchCode","arguments":{"query":" "}}})"
                       "\n");
  // A batch, which revision 2025-03-26 takes, is answered on one line.
  write_all(in_.write, R"([{"jsonrpc":"2.0","id":4,"method":"ping"},)"
                       R"({"jsonrpc":"2.0","id":5,"method":"tools/call",)"
                       R"("params":{"name":"searchCode","arguments":{"query":" "}}}])"
                       "\n");
  write_all(in_.write, R"({"jsonrpc":"2.0","id":3,"method":"ping"})");  // no line break
  in_.close_write();
  server.join();  // the calls on other threads answered before the server returned
  out_.close_write();

  std::vector<Json> replies = read_lines(out_.read, 10);
  ASSERT_EQ(replies.size(), 6u);
  std::vector<Json> in_order;
  for (const Json& reply : replies) {
    if (reply.is_array()) {
      ASSERT_EQ(reply.size(), 2u);
      EXPECT_EQ(reply[0]["id"], 4);
      EXPECT_EQ(reply[1]["result"]["isError"], true);
    } else if (reply["id"] == 2) {
      EXPECT_EQ(reply["result"]["isError"], true);
    } else {
      in_order.push_back(reply["id"]);
    }
  }
  EXPECT_EQ(in_order, (std::vector<Json>{0, nullptr, 1, 3}));
  EXPECT_EQ(replies[1]["error"]["code"], INVALID_REQUEST);
}

// An object of very many members (just under the line limit) is parsed in
// time linear in its size: the ping behind it is answered.
TEST_F(StdioServerTest, AFrameOfManyMembersIsParsedAndThePingBehindItAnswered) {
  std::string frame = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{)";
  for (int i = 0; i < 200'000; ++i) frame += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  frame += "}}\n";
  ASSERT_LT(frame.size(), MAX_LINE_BYTES);
  std::thread server([&] { serve_stdio(session_, in_.read, out_.write, stop_.read); });
  std::thread writer([&] {
    write_all(in_.write, std::string(kInitialize) + "\n" + frame +
                             R"({"jsonrpc":"2.0","id":2,"method":"ping"})" + "\n");
  });
  std::vector<Json> replies = read_lines(out_.read, 3);
  writer.join();
  in_.close_write();
  server.join();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[1], (Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", Json::object()}}));
  EXPECT_EQ(replies[2]["id"], 2);
  EXPECT_EQ(replies[2]["result"], Json::object());
}

TEST_F(StdioServerTest, AStopSignalEndsTheServer) {
  std::thread server([&] { serve_stdio(session_, in_.read, out_.write, stop_.read); });
  write_all(in_.write, std::string(kInitialize) + "\n");
  EXPECT_EQ(read_lines(out_.read, 1).size(), 1u);
  write_all(stop_.write, "x");
  server.join();  // the input is still open
}

}  // namespace
}  // namespace dravik::mcp
