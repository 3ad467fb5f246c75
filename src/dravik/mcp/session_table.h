// SessionTable: the sessions of the agent protocol's HTTP endpoint, by the
// id the client sends back in Mcp-Session-Id.
//
// A session enters the table once initialize has succeeded and leaves it
// when its client ends it, or when it is the least recently used one and a
// new session would make more than the table's capacity: a long-running
// dashboard keeps at most that many. Ids are random version-4 UUIDs (32
// hex digits). A session still serving a request when it leaves the table
// answers that request.
//
// Thread-safety: every member may be called from many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "dravik/mcp/session.h"

namespace dravik::mcp {

inline constexpr std::size_t MAX_HTTP_SESSIONS = 100;

class SessionTable {
 public:
  explicit SessionTable(std::size_t capacity = MAX_HTTP_SESSIONS);
  SessionTable(const SessionTable&) = delete;
  SessionTable& operator=(const SessionTable&) = delete;

  // Adds `session` under a new id, which it returns.
  std::string add(std::shared_ptr<Session> session);
  // The session of `id`, now the most recently used; nullptr when unknown.
  std::shared_ptr<Session> find(const std::string& id);
  // Ends the session of `id`: its calls in flight are cancelled. False when
  // unknown.
  bool remove(const std::string& id);

  std::size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<Session> session;
    std::uint64_t last_use;
  };

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> sessions_;
  std::uint64_t uses_ = 0;
};

}  // namespace dravik::mcp
