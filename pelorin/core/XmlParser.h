#pragma once

#include "pelorin/core/XmlElement.h"

#include <memory>
#include <string>
#include <string_view>

namespace pelorin {

struct XmlParseOptions {
    // Drop text runs made only of space, TAB, LF and CR instead of keeping them as text nodes.
    bool ignoreWhitespaceText = true;
};

struct XmlParseResult {
    std::unique_ptr<XmlElement> root; // null on failure
    bool ok = false;
    std::string error; // the first fault, mostly ending " at offset N"; empty on success
};

// Reads UTF-8 XML text into a tree. Not a general XML processor: no namespaces, and a document-type
// declaration is skipped unread, so no entity is ever declared, expanded or fetched. Nesting is limited
// to 1,001 levels. Never throws for bad input.
XmlParseResult parseXml(std::string_view text, const XmlParseOptions& options);

// Resolves the five predefined entities and numeric character references; anything else stays as it is.
std::string decodeXmlEntities(std::string_view text);

} // namespace pelorin
