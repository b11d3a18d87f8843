#pragma once

// What the three tool loops share: a turn makes at most this many requests.

#include "pelorin/net/HttpClient.h"

namespace lirvo::loops {

constexpr int kMostExchanges = 40;

inline bool succeeded(const pelorin::HttpResponse& response) { return response.status >= 200 && response.status <= 299; }

} // namespace lirvo::loops
