#pragma once

#include "pelorin/net/HttpServerRequest.h"
#include "pelorin/platform/net/TcpSocket.h"

#include <atomic>
#include <string>
#include <string_view>

// The HTTP/1.1 wire format as the embedded server writes it.
namespace pelorin {

// "OK", "Not Found" ... for the codes the server uses; by class ("Client Error") for any other.
std::string_view reasonPhrase(int status);

std::string trimSpacesAndTabs(std::string_view text);

// How a response write may wait for a slow peer.
struct HttpWriteLimits {
    const std::atomic<bool>* cancel = nullptr; // give up as soon as this is set
    int stallTimeoutMs = TcpSocket::kDefaultWriteStallMs;
};

// Serialises the response (always as HTTP/1.1, Content-Length added unless the handler set one,
// "Connection" and "Transfer-Encoding" of the handler left out) into `scratch` and sends it with one
// write. HEAD leaves out the body but keeps its length. True when every byte was sent.
bool writeHttpResponse(TcpSocket& socket, const HttpServerResponse& response, bool keepAlive, bool headOnly,
                       std::string& scratch, const HttpWriteLimits& limits = {});
bool writeHttpResponse(TcpSocket& socket, const HttpServerResponse& response, bool keepAlive, bool headOnly);

// A plain-text answer with "Connection: close"; the caller then ends the connection.
bool sendErrorResponse(TcpSocket& socket, int status, std::string message, const HttpWriteLimits& limits = {});

} // namespace pelorin
