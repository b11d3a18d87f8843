#pragma once

#include "pelorin/net/HttpClient.h"

#include <string_view>

namespace lirvo {

// Whether a request to this URL may carry a key: https, or plain http to this machine's own loopback.
bool mayCarryKey(const pelorin::Url& url);

// Every request that carries an API key goes through here. Where the key could be read on the way
// (plain http to another machine) nothing is sent and the answer is status 0 "key not sent over plain http".
pelorin::HttpResponse sendKeyedRequest(const pelorin::HttpRequest& request);
// The same rule for an exchange begun now and waited for later.
pelorin::HttpExchange beginKeyedRequest(pelorin::HttpRequest request);

} // namespace lirvo
