#include "pelorin/core/Json.h"

#include "pelorin/core/JsonTree.h"

#include <utility>

namespace pelorin {

// One grammar for both readers: the flat tree is read first and then copied into Vars, whose sizes it
// already knows.
JsonParseResult parseJson(std::string_view text)
{
    const JsonTree tree = JsonTree::parse(text);
    JsonParseResult result;
    if (!tree.ok()) {
        result.error = tree.error();
        return result;
    }
    result.value = tree.root().toVar();
    result.ok = true;
    return result;
}

Var parseJsonOrNull(std::string_view text)
{
    JsonParseResult result = parseJson(text);
    return result.ok ? std::move(result.value) : Var();
}

} // namespace pelorin
