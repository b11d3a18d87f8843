/*
 * Rebuilds a JSON schema from an empty object, copying only chosen members, so whatever is not
 * named here falls away at each level. toGeminiSchema first settles one type name, through
 * pickSchemaType for unions, and that name decides which members follow; it calls itself for
 * properties and items.
 */
#include "ai/assistant/GeminiSchema.h"

namespace lirvo {

using pelorin::Var;

// Takes plain names and schema objects alike: ["null","integer","number"] gives "integer", and
// [{"type":"null"},{"type":"string"}] gives "string".
std::string pickSchemaType(const Var& alternatives)
{
    std::string remembered;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
        const Var& alternative = alternatives.at(i);
        const std::string name =
            alternative.kind() == Var::kindObject ? alternative.get("type").toString() : alternative.toString();
        if (name == "string")
            return name;
        if (remembered.empty() && !name.empty() && name != "null")
            remembered = name;
    }
    return remembered.empty() ? std::string("string") : remembered;
}

Var toGeminiSchema(const Var& schema)
{
    // Also covers an array without `items`: the missing schema becomes a string schema, which ends
    // the recursion.
    if (schema.kind() != Var::kindObject)
        return Var::makeObject({{"type", "string"}});
    const Var& typeMember = schema.get("type");
    std::string type = typeMember.kind() == Var::kindArray ? pickSchemaType(typeMember) : typeMember.toString();
    // Only the type name is taken from a union. For oneOf [{"type":"null"},{"type":"array"}] the
    // type is "array", but `items` is read from the outer schema and so becomes a string.
    if (type.empty() && schema.get("oneOf").kind() == Var::kindArray)
        type = pickSchemaType(schema.get("oneOf"));
    if (type.empty() && schema.get("anyOf").kind() == Var::kindArray)
        type = pickSchemaType(schema.get("anyOf"));
    if (type.empty())
        type = schema.has("properties") ? "object" : "string";

    Var converted = Var::makeObject({{"type", type}});
    if (schema.has("description"))
        converted.set("description", schema.get("description"));
    if (type == "object" && schema.get("properties").kind() == Var::kindObject) {
        const Var& properties = schema.get("properties");
        Var reduced = Var::object();
        if (const auto* members = properties.getObject())
            for (const auto& [key, value] : members->members)
                reduced.set(key, toGeminiSchema(value));
        // runGemini tests for this member to decide whether a tool takes parameters at all.
        if (reduced.size() > 0)
            converted.set("properties", reduced);
        const Var& required = schema.get("required");
        if (required.kind() == Var::kindArray && required.size() > 0)
            converted.set("required", required);
    }
    if (type == "array")
        converted.set("items", toGeminiSchema(schema.get("items")));
    if (type == "string" && schema.get("enum").kind() == Var::kindArray)
        converted.set("enum", schema.get("enum"));
    if (type == "integer" || type == "number")
        for (const char* bound : {"minimum", "maximum"}) {
            // A bound that is not a number is dropped.
            const Var& value = schema.get(bound);
            if (value.kind() == Var::kindInt || value.kind() == Var::kindDouble)
                converted.set(bound, value);
        }
    return converted;
}

} // namespace lirvo
