// A loopback port on which nothing listens (bound and released at once).
#pragma once

namespace dravik::testkit {

int free_port();

}  // namespace dravik::testkit
