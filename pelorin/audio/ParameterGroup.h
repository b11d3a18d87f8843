/*
 * Builds an ordered tree whose leaves are parameters and whose inner nodes are further groups, all
 * owned through unique_ptr, so destroying the root destroys everything below it.
 */
#pragma once

#include "pelorin/audio/AudioProcessorParameter.h"

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pelorin {

// A node of a processor's parameter tree; it owns its parameters and nested groups.
class ParameterGroup {
public:
    using Child = std::variant<std::unique_ptr<AudioProcessorParameter>, std::unique_ptr<ParameterGroup>>;

    ParameterGroup(std::string identifier = {}, std::string name = {}, std::string separator = "|")
        : identifier_(std::move(identifier)), name_(std::move(name)), separator_(std::move(separator))
    {
    }

    AudioProcessorParameter& add(std::unique_ptr<AudioProcessorParameter> parameter)
    {
        // The reference is taken before the move empties the pointer, so a null argument is not
        // allowed. It stays valid when children_ grows, because only the pointers move, not the
        // objects.
        AudioProcessorParameter& added = *parameter;
        children_.emplace_back(std::move(parameter));
        return added;
    }
    ParameterGroup& add(std::unique_ptr<ParameterGroup> group)
    {
        ParameterGroup& added = *group;
        children_.emplace_back(std::move(group));
        return added;
    }

    const std::string& getIdentifier() const { return identifier_; }
    const std::string& getName() const { return name_; }
    const std::string& getSeparator() const { return separator_; }
    // Children come in the order they were added. The const covers the list only: the objects
    // behind the pointers can still be modified.
    const std::vector<Child>& getChildren() const { return children_; }

private:
    std::string identifier_;
    std::string name_;
    std::string separator_;
    std::vector<Child> children_;
};

} // namespace pelorin
