#include "ai/settings/KeyedRequest.h"

namespace lirvo {

bool mayCarryKey(const pelorin::Url& url)
{
    // The parser lower-cases scheme and host and takes the brackets off an IPv6 literal.
    if (url.scheme == "https")
        return true;
    return url.scheme == "http" && (url.host == "127.0.0.1" || url.host == "::1" || url.host == "localhost");
}

pelorin::HttpResponse sendKeyedRequest(const pelorin::HttpRequest& request)
{
    // A URL without scheme or host is the client's to refuse, with its own words.
    if (!request.url.scheme.empty() && !request.url.host.empty() && !mayCarryKey(request.url)) {
        pelorin::HttpResponse refused;
        refused.error = "key not sent over plain http";
        return refused;
    }
    return pelorin::sendHttpRequest(request);
}

} // namespace lirvo
