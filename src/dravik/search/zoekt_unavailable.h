// The one failure kind of the code search client.
#pragma once

#include "dravik/base/error.h"

namespace dravik::search {

// zoekt-webserver cannot be reached or started, rejected the query, or
// answered with a status outside 200..299. Where an HTTP exchange failed, its
// HttpError is attached as the nested cause.
DRAVIK_ERROR_KIND(ZoektUnavailableError, Error);

}  // namespace dravik::search
