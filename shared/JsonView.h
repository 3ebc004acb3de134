#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kovrel {

// One value of a JsonTree. Containers name their children by position in the tree's one member table;
// texts point into memory the tree owns.
struct JsonNode {
    enum class Type : std::uint8_t { null, boolean, integer, unsignedInteger, number, string, array, object };

    Type type = Type::null;
    bool boolean = false;
    // Bytes of a text, children of a container.
    std::uint32_t size = 0;
    union {
        std::int64_t integer;
        std::uint64_t unsignedInteger;
        double number;
        const char* text;
        std::size_t first;  // a container's first child in the member table
    };

    JsonNode() : integer(0) {}
};

// A container's child: an object's member under its key, or an array's element with no key.
struct JsonMember {
    const char* key = nullptr;
    std::uint32_t keySize = 0;
    JsonNode value;

    std::string_view keyText() const { return {key, keySize}; }
};

// Byte order of two keys, as std::string compares them. Keys are short: a plain loop beats a call to memcmp.
inline bool jsonKeyLess(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Keys of equal length are compared a word at a time: two loads that may overlap cover any length from
// 4 to 16 bytes, which is nearly every record key, without reading outside either key.
inline bool jsonKeyEqual(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (n >= 8 && n <= 16) {
        std::uint64_t x0, x1, y0, y1;
        std::memcpy(&x0, x, 8);
        std::memcpy(&y0, y, 8);
        std::memcpy(&x1, x + n - 8, 8);
        std::memcpy(&y1, y + n - 8, 8);
        return ((x0 ^ y0) | (x1 ^ y1)) == 0;
    }
    if (n >= 4 && n < 8) {
        std::uint32_t x0, x1, y0, y1;
        std::memcpy(&x0, x, 4);
        std::memcpy(&y0, y, 4);
        std::memcpy(&x1, x + n - 4, 4);
        std::memcpy(&y1, y + n - 4, 4);
        return ((x0 ^ y0) | (x1 ^ y1)) == 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return false;
    }
    return true;
}

// A read-only handle on one value of a JsonTree, as cheap to copy as two pointers; valid while the tree
// lives. Object members are sorted by key (byte order) and unique, the last of repeated keys kept.
// Integers keep their kind: a negative one reads as integer, any other as unsignedInteger, one beyond 64
// bits and every number written with a fraction or an exponent as number.
class JsonView {
public:
    JsonView(const JsonNode* node, const JsonMember* table) : node_(node), table_(table) {}

    JsonNode::Type type() const { return node_->type; }
    bool isNull() const { return node_->type == JsonNode::Type::null; }
    bool isBool() const { return node_->type == JsonNode::Type::boolean; }
    bool isInteger() const { return node_->type == JsonNode::Type::integer; }
    bool isUnsigned() const { return node_->type == JsonNode::Type::unsignedInteger; }
    bool isNumber() const { return node_->type == JsonNode::Type::number; }
    bool isString() const { return node_->type == JsonNode::Type::string; }
    bool isArray() const { return node_->type == JsonNode::Type::array; }
    bool isObject() const { return node_->type == JsonNode::Type::object; }
    bool isContainer() const { return isArray() || isObject(); }

    // Each of these is only meaningful for the matching type.
    bool boolean() const { return node_->boolean; }
    std::int64_t integer() const { return node_->integer; }
    std::uint64_t unsignedInteger() const { return node_->unsignedInteger; }
    double number() const { return node_->number; }
    std::string_view string() const { return {node_->text, node_->size}; }

    // Elements of an array or members of an object; zero for anything else.
    std::size_t size() const { return isContainer() ? node_->size : 0; }
    JsonView operator[](std::size_t index) const { return JsonView(&child(index).value, table_); }
    std::string_view keyAt(std::size_t index) const { return child(index).keyText(); }

    // The member under key, or nullptr when there is none (only objects have members).
    const JsonNode* find(std::string_view key) const;

    class Iterator {
    public:
        Iterator(const JsonMember* at, const JsonMember* table) : at_(at), table_(table) {}
        JsonView operator*() const { return JsonView(&at_->value, table_); }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

    private:
        const JsonMember* at_;
        const JsonMember* table_;
    };
    // The elements of an array (or the values of an object's members).
    Iterator begin() const { return Iterator(isContainer() ? table_ + node_->first : nullptr, table_); }
    Iterator end() const {
        return Iterator(isContainer() ? table_ + node_->first + node_->size : nullptr, table_);
    }

    const JsonMember* table() const { return table_; }

private:
    const JsonMember& child(std::size_t index) const { return table_[node_->first + index]; }

    const JsonNode* node_;
    const JsonMember* table_;
};

inline const JsonNode* JsonView::find(std::string_view key) const {
    if (!isObject()) return nullptr;
    const JsonMember* begin = table_ + node_->first;
    const JsonMember* end = begin + node_->size;
    // Records have a handful of members, whose keys mostly differ in length: a scan is cheapest.
    if (node_->size <= 12) {
        for (const JsonMember* at = begin; at != end; ++at) {
            if (jsonKeyEqual(at->keyText(), key)) return &at->value;
        }
        return nullptr;
    }
    std::size_t count = node_->size;
    while (count > 0) {
        const std::size_t half = count / 2;
        const JsonMember* middle = begin + half;
        if (jsonKeyLess(middle->keyText(), key)) {
            begin = middle + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    if (begin != end && jsonKeyEqual(begin->keyText(), key)) return &begin->value;
    return nullptr;
}

}  // namespace kovrel
