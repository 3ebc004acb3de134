#include "shared/JsonTree.h"

#include <utility>

namespace kovrel {

JsonTree::JsonTree() : table_(1) {}

JsonTree::JsonTree(std::unique_ptr<char[]> text, std::forward_list<std::string> copies,
                   std::vector<JsonMember> table)
    : text_(std::move(text)), copies_(std::move(copies)), table_(std::move(table)) {}

JsonTree JsonTree::copyOf(const Json& value) {
    std::forward_list<std::string> copies;
    std::vector<JsonMember> table;

    const auto keep = [&copies](const std::string& text, const char*& at, std::uint32_t& size) {
        copies.push_front(text);
        at = copies.front().data();
        size = static_cast<std::uint32_t>(text.size());
    };
    // A scalar as a node; containers get their children filled in below.
    const auto scalar = [&keep](const Json& from, JsonNode& node) {
        switch (from.type()) {
            case Json::value_t::boolean:
                node.type = JsonNode::Type::boolean;
                node.boolean = from.get<bool>();
                break;
            case Json::value_t::number_integer:
                node.type = JsonNode::Type::integer;
                node.integer = from.get<std::int64_t>();
                break;
            case Json::value_t::number_unsigned:
                node.type = JsonNode::Type::unsignedInteger;
                node.unsignedInteger = from.get<std::uint64_t>();
                break;
            case Json::value_t::number_float:
                node.type = JsonNode::Type::number;
                node.number = from.get<double>();
                break;
            case Json::value_t::string:
                node.type = JsonNode::Type::string;
                keep(from.get_ref<const std::string&>(), node.text, node.size);
                break;
            case Json::value_t::array:
                node.type = JsonNode::Type::array;
                break;
            case Json::value_t::object:
                node.type = JsonNode::Type::object;
                break;
            default:
                node.type = JsonNode::Type::null;
                break;
        }
    };

    // Breadth by container: each container's children go into the table together, and a container child
    // is queued with its slot so its own children are placed after. Slots are indexes: the table grows.
    struct Pending {
        const Json* from;
        std::size_t slot;
    };
    table.emplace_back();
    scalar(value, table.back().value);
    std::vector<Pending> pending;
    if (value.is_structured()) pending.push_back({&value, 0});
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        const std::size_t first = table.size();
        table[next.slot].value.first = first;
        table[next.slot].value.size = static_cast<std::uint32_t>(next.from->size());
        // nlohmann keeps an object's keys sorted and unique already.
        for (auto it = next.from->cbegin(); it != next.from->cend(); ++it) {
            JsonMember member;
            if (next.from->is_object()) keep(it.key(), member.key, member.keySize);
            scalar(*it, member.value);
            table.push_back(member);
            if (it->is_structured()) pending.push_back({&*it, table.size() - 1});
        }
    }
    // The root goes last, where root() looks; its children stay where they are.
    table.push_back(table.front());
    return JsonTree(nullptr, std::move(copies), std::move(table));
}

}  // namespace kovrel
