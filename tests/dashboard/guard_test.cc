#include "dravik/dashboard/guard.h"

#include <gtest/gtest.h>

namespace dravik::dashboard {
namespace {

constexpr int kPort = 6080;

TEST(Guard, HostAndOriginRules) {
  struct Case {
    std::string method;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"GET", "localhost:6080", std::nullopt, std::nullopt},
      {"GET", "127.0.0.1", std::nullopt, std::nullopt},
      {"GET", "LOCALHOST:6080", std::nullopt, "forbidden Host 'LOCALHOST'"},
      {"GET", "[::1]:6080", std::nullopt, "forbidden Host '['"},
      {"GET", "evil.example", std::nullopt, "forbidden Host 'evil.example'"},
      {"GET", std::nullopt, std::nullopt, "forbidden Host ''"},
      // A GET is never refused for its origin.
      {"GET", "localhost", "http://evil.example", std::nullopt},
      {"POST", "localhost", std::nullopt, std::nullopt},
      {"POST", "localhost", "http://localhost:6080", std::nullopt},
      {"POST", "localhost", "http://127.0.0.1:6080", std::nullopt},
      {"POST", "localhost", "HTTP://LOCALHOST:6080", std::nullopt},
      // Another local server's page, another scheme, a look-alike host.
      {"POST", "localhost", "http://localhost:3000", "forbidden Origin 'http://localhost:3000'"},
      {"POST", "localhost", "http://localhost", "forbidden Origin 'http://localhost'"},
      {"POST", "localhost", "https://localhost:6080", "forbidden Origin 'https://localhost:6080'"},
      {"POST", "localhost", "http://localhost.evil:6080",
       "forbidden Origin 'http://localhost.evil:6080'"},
      {"POST", "localhost", "http://u@localhost:6080",
       "forbidden Origin 'http://u@localhost:6080'"},
      {"POST", "localhost", "http://localhost:6080/x",
       "forbidden Origin 'http://localhost:6080/x'"},
      {"POST", "localhost", "http://localhost:06080x",
       "forbidden Origin 'http://localhost:06080x'"},
      {"POST", "localhost", "null", "forbidden Origin 'null'"},
      {"POST", "localhost", "", "forbidden Origin ''"},
      {"POST", "evil", "http://localhost:6080", "forbidden Host 'evil'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard_refusal(c.method, c.host, c.origin, kPort), c.refusal)
        << c.method << " " << c.host.value_or("-") << " " << c.origin.value_or("-");
  }
  EXPECT_EQ(guard_refusal("POST", "localhost", "http://localhost", 80), std::nullopt);
}

}  // namespace
}  // namespace dravik::dashboard
