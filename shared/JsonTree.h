#pragma once

#include <forward_list>
#include <memory>
#include <string>
#include <vector>

#include "shared/JsonRead.h"
#include "shared/JsonView.h"

namespace kovrel {

// A JSON document in the compact form the record readers walk: one table of container members, texts as
// views into a buffer the tree owns. Built by JsonDocument::parseTree from text, or copied from a Json
// value built in code. Moving the tree keeps every view of it valid.
class JsonTree {
public:
    // The null document.
    JsonTree();
    // `table` holds every container's children, each container's together, and the root as its last
    // member; texts point into `text` or `copies`.
    JsonTree(std::unique_ptr<char[]> text, std::forward_list<std::string> copies,
             std::vector<JsonMember> table);

    JsonView root() const { return JsonView(&table_.back().value, table_.data()); }

    // Any value, at any depth (walked without recursion); numbers keep their kind, non-finite ones too.
    static JsonTree copyOf(const Json& value);

private:
    std::unique_ptr<char[]> text_;
    std::forward_list<std::string> copies_;
    std::vector<JsonMember> table_;
};

}  // namespace kovrel
