/*
 * Builds and runs the HTTP calls to the generation services and turns failed answers into text for
 * the user. begin() assembles a request and returns its exchange, receive() waits on that
 * exchange, and send() does both in a row. errorText() digs the service's own message out of a
 * failed response's body. Nothing is kept between calls.
 */
#include "ai/generation/GenerationRequests.h"

#include "ai/settings/KeyedRequest.h"
#include "model/io/Translate.h"

#include "pelorin/core/Json.h"
#include "pelorin/core/Utf8.h"

namespace lirvo::gen {

using pelorin::Var;

pelorin::HttpExchange begin(const std::string& method, const std::string& url, Headers headers, const Var* body,
                            int timeoutMs, const std::atomic<bool>* cancel)
{
    pelorin::HttpRequest request;
    request.url = pelorin::Url::parse(url);
    request.method = method;
    if (body) {
        headers.emplace_back("Content-Type", "application/json");
        request.body = pelorin::toJson(*body);
    }
    // Read before the move below takes the list. Content-Type counts too, so a request with a body
    // always takes the keyed path; only one with neither headers nor body goes out plain.
    const bool keyed = !headers.empty();
    request.headers = std::move(headers);
    request.timeoutMs = timeoutMs;
    if (cancel) {
        // The callback and abort both keep the caller's pointer, so the atomic must outlive the
        // exchange, not just this call.
        request.progress = [cancel](std::int64_t, std::int64_t) { return !cancel->load(); };
        request.abort = cancel;
    }
    // Only a request that carries a key (every one here carries it in a header) is held to the keyed rule.
    return !keyed ? pelorin::HttpExchange(std::move(request)) : beginKeyedRequest(std::move(request));
}

pelorin::HttpResponse receive(pelorin::HttpExchange& exchange)
{
    pelorin::HttpResponse response = exchange.wait();
    // A 200 whose body was cut short becomes status 0 here, which fails succeeded() and sends
    // errorText() to its connection branch.
    if (!response.error.empty() && response.status != 0) {
        pelorin::HttpResponse failed;
        failed.error = std::move(response.error);
        return failed;
    }
    return response;
}

pelorin::HttpResponse send(const std::string& method, const std::string& url, Headers headers, const Var* body,
                           int timeoutMs, const std::atomic<bool>* cancel)
{
    pelorin::HttpExchange exchange = begin(method, url, std::move(headers), body, timeoutMs, cancel);
    return receive(exchange);
}

std::string textOf(const Var& value) { return value.kind() == Var::kindNull ? std::string() : value.toString(); }

// The view points into the Var's own string, so it holds only while that Var lives unchanged;
// don't keep one taken from a temporary.
std::string_view textViewOf(const Var& value)
{
    const std::string* text = value.getString();
    return text != nullptr ? std::string_view(*text) : std::string_view();
}

namespace {

// Tries the error field first and looks at detail only when that gave no text. For example,
// {"detail":[{"msg":"bad"}]} gives "bad".
std::string serviceMessage(const std::string& body)
{
    const Var document = pelorin::parseJsonOrNull(body);
    std::string message;
    if (document.kind() == Var::kindObject) {
        const Var& error = document.get("error");
        if (error.kind() == Var::kindString) {
            message = error.toString();
        } else if (error.kind() == Var::kindObject) {
            message = textOf(error.get("message"));
            if (message.empty())
                message = textOf(error.get("code"));
        }
        if (message.empty()) {
            const Var& detail = document.get("detail");
            if (detail.kind() == Var::kindObject) {
                message = textOf(detail.get("message"));
                if (message.empty())
                    message = textOf(detail.get("status"));
            } else if (detail.kind() == Var::kindArray && detail.size() > 0) {
                message = textOf(detail.at(0).get("msg"));
            } else if (detail.kind() == Var::kindString) {
                message = detail.toString();
            }
        }
    }
    // A body that is not JSON, or has none of these fields, is quoted itself, cut to 200 to keep
    // the message short.
    return message.empty() ? std::string(pelorin::utf8Prefix(body, 200)) : message;
}

} // namespace

std::string errorText(std::string_view service, const pelorin::HttpResponse& response)
{
    if (response.status == 0)
        return trFormat("{}: could not connect ({})", service, response.error);
    const std::string message = serviceMessage(response.body);
    if (response.status == 401 || response.status == 403)
        return trFormat("{}: the API key was rejected ({}): {}", service, response.status, message);
    if (response.status == 429)
        return trFormat("{}: rate limit or quota reached: {}", service, message);
    return trFormat("{}: error {}: {}", service, response.status, message);
}

std::string baseUrl(const std::string& configured, const std::string& fallback)
{
    // The fallback is trimmed as well: "host/v1//" becomes "host/v1", whichever of the two it came
    // from.
    std::string url = configured.empty() ? fallback : configured;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

} // namespace lirvo::gen
