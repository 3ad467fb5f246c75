/*
 * Checks guard_refusal, which is given a request's method, whether it targets the API, its Host,
 * Origin and Sec-Fetch-Site values and optionally its count of Host headers, together with the
 * served port. It returns nullopt to let the request through, or else the refusal text. A Host
 * outside the allowed names is refused even for frontend files. A foreign Origin is refused on any
 * POST and on any API request, while a frontend GET may come from anywhere. Each table row is
 * judged against port 6080.
 */
#include "dravik/dashboard/guard.h"

#include <gtest/gtest.h>

namespace dravik::dashboard {
namespace {

constexpr int kPort = 6080;

TEST(Guard, HostOriginAndFetchSiteRules) {
  constexpr bool kApi = true, kAsset = false;
  struct Case {
    std::string method;
    bool api;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> site;
    // A refusal of nullopt means the row's request is let through.
    std::optional<std::string> refusal;
  };
  const auto none = std::nullopt;
  const Case cases[] = {
      {"GET", kApi, "localhost:6080", none, none, none},
      {"GET", kApi, "127.0.0.1", none, none, none},
      {"GET", kApi, "LOCALHOST:6080", none, none, "forbidden Host 'LOCALHOST'"},
      {"GET", kApi, "[::1]:6080", none, none, "forbidden Host '['"},
      {"GET", kApi, "evil.example", none, none, "forbidden Host 'evil.example'"},
      {"GET", kApi, none, none, none, "forbidden Host ''"},
      {"POST", kApi, "localhost", none, none, none},
      {"POST", kApi, "localhost", "http://localhost:6080", none, none},
      {"POST", kApi, "localhost", "http://127.0.0.1:6080", none, none},
      {"POST", kApi, "localhost", "HTTP://LOCALHOST:6080", none, none},
      // Another local server's page, another scheme, a look-alike host.
      {"POST", kApi, "localhost", "http://localhost:3000", none,
       "forbidden Origin 'http://localhost:3000'"},
      {"POST", kApi, "localhost", "http://localhost", none, "forbidden Origin 'http://localhost'"},
      {"POST", kApi, "localhost", "https://localhost:6080", none,
       "forbidden Origin 'https://localhost:6080'"},
      {"POST", kApi, "localhost", "http://localhost.evil:6080", none,
       "forbidden Origin 'http://localhost.evil:6080'"},
      {"POST", kApi, "localhost", "http://u@localhost:6080", none,
       "forbidden Origin 'http://u@localhost:6080'"},
      {"POST", kApi, "localhost", "http://localhost:6080/x", none,
       "forbidden Origin 'http://localhost:6080/x'"},
      {"POST", kApi, "localhost", "http://localhost:06080x", none,
       "forbidden Origin 'http://localhost:06080x'"},
      {"POST", kApi, "localhost", "null", none, "forbidden Origin 'null'"},
      {"POST", kApi, "localhost", "", none, "forbidden Origin ''"},
      {"POST", kApi, "evil", "http://localhost:6080", none, "forbidden Host 'evil'"},
      {"POST", kAsset, "localhost", "http://evil.example", none,
       "forbidden Origin 'http://evil.example'"},
      // A GET of the API from a foreign page is refused like a POST.
      {"GET", kApi, "localhost", "http://evil.example", none,
       "forbidden Origin 'http://evil.example'"},
      {"GET", kApi, "localhost", "null", none, "forbidden Origin 'null'"},
      {"GET", kApi, "localhost", "http://localhost:6080", none, none},
      {"GET", kApi, "localhost", none, "cross-site", "forbidden Sec-Fetch-Site 'cross-site'"},
      {"GET", kApi, "localhost", none, "same-site", "forbidden Sec-Fetch-Site 'same-site'"},
      {"POST", kApi, "localhost", none, "Cross-Site", "forbidden Sec-Fetch-Site 'Cross-Site'"},
      {"GET", kApi, "localhost", none, "same-origin", none},
      {"GET", kApi, "localhost", none, "none", none},
      {"POST", kApi, "localhost", "http://localhost:6080", "same-origin", none},
      // The frontend files may be opened from a link anywhere.
      {"GET", kAsset, "localhost", "http://evil.example", "cross-site", none},
      {"GET", kAsset, "evil", none, "cross-site", "forbidden Host 'evil'"},
  };
  // Sec-Fetch-Site lets same-origin and none through. For API requests any other value is refused,
  // compared with case kept, so "Cross-Site" is refused too.
  for (const auto& c : cases) {
    GuardedRequest request{c.method, c.api, c.host, c.origin, c.site};
    EXPECT_EQ(guard_refusal(request, kPort), c.refusal)
        << c.method << (c.api ? " api " : " asset ") << c.host.value_or("-") << " "
        << c.origin.value_or("-") << " " << c.site.value_or("-");
  }
  EXPECT_EQ(guard_refusal({"POST", kApi, "localhost", "http://localhost", std::nullopt}, 80),
            std::nullopt);
  // The first of two Host headers decides nothing: the request is refused.
  GuardedRequest twice{"GET", kAsset, "localhost", std::nullopt, std::nullopt, 2};
  // The sixth field counts Host headers. Even though the first Host is localhost, two of them are
  // refused, with the count in the message.
  EXPECT_EQ(guard_refusal(twice, kPort), "forbidden Host: 2 Host headers");
}

}  // namespace
}  // namespace dravik::dashboard
