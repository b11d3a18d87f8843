#pragma once

#include "model/io/ProjectFileValues.h"
#include "pelorin/core/JsonTree.h"
#include "pelorin/core/JsonWriter.h"

#include <string>
#include <string_view>

namespace lirvo::testing {

// The compact text that one of the project file's writers gives for a value.
template <typename T>
std::string jsonOf(void (*write)(pelorin::JsonWriter&, const T&), const T& value)
{
    return projectfile::compactJson([&](pelorin::JsonWriter& writer) { write(writer, value); });
}

// What one of the project file's readers makes of a text (null when the text is not JSON).
template <typename Read>
auto readJson(Read&& read, std::string_view text)
{
    const pelorin::JsonTree tree = pelorin::JsonTree::parse(text);
    return read(tree.root());
}

} // namespace lirvo::testing
