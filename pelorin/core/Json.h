#pragma once

#include "pelorin/core/Var.h"

#include <string>
#include <string_view>

namespace pelorin {

struct JsonParseResult {
    Var value;         // null on failure
    bool ok = false;   // the whole text was one valid value
    std::string error; // the first fault, ending "(line L, column C)"; empty on success
};

struct JsonOptions {
    bool pretty = false;    // indented layout with line feeds
    int indent = 2;         // spaces per level when pretty
    bool sortKeys = false;  // object members by key bytes instead of insertion order
    bool asciiOnly = false; // bytes at or above 0x80 written as \u escapes
    int precision = -1;     // doubles: < 0 shortest round trip, else at most that many decimals
};

// Strict reader with a few leniencies (a leading byte-order mark, leading zeros, UTF-8 not validated) and
// a nesting limit of 512. Never throws for bad input.
JsonParseResult parseJson(std::string_view text);

// The value read, or null when the text is not valid JSON.
Var parseJsonOrNull(std::string_view text);

// Never fails; no line feed after the last byte.
std::string toJson(const Var& value, const JsonOptions& options = {});

} // namespace pelorin
