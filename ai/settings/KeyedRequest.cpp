#include "ai/settings/KeyedRequest.h"

#include <utility>

namespace lirvo {

bool mayCarryKey(const pelorin::Url& url)
{
    // The parser lower-cases scheme and host and takes the brackets off an IPv6 literal.
    if (url.scheme == "https")
        return true;
    return url.scheme == "http" && (url.host == "127.0.0.1" || url.host == "::1" || url.host == "localhost");
}

namespace {

// A URL without scheme or host is the client's to refuse, with its own words.
bool refused(const pelorin::HttpRequest& request)
{
    return !request.url.scheme.empty() && !request.url.host.empty() && !mayCarryKey(request.url);
}

pelorin::HttpResponse refusal()
{
    pelorin::HttpResponse response;
    response.error = "key not sent over plain http";
    return response;
}

} // namespace

pelorin::HttpResponse sendKeyedRequest(const pelorin::HttpRequest& request)
{
    return refused(request) ? refusal() : pelorin::sendHttpRequest(request);
}

pelorin::HttpExchange beginKeyedRequest(pelorin::HttpRequest request)
{
    return refused(request) ? pelorin::HttpExchange::answered(refusal()) : pelorin::HttpExchange(std::move(request));
}

} // namespace lirvo
