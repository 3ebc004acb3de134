#include "shared/JsonDocument.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace kovrel::JsonDocument {

namespace {

// Builds the document from SAX events without recursion and gives up as soon as a container would open
// deeper than maxNestingDepth. nlohmann's own parser accepts any depth, but dump(), the conversion of kept
// raw values and the record readers after it recurse and would not survive hostile nesting.
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(Json& root) : root_(root) {}

    bool null() { return put(Json(nullptr)) != nullptr; }
    bool boolean(bool value) { return put(Json(value)) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)) != nullptr; }
    bool number_float(Json::number_float_t value, const Json::string_t& /*text*/) {
        return put(Json(value)) != nullptr;
    }
    bool string(Json::string_t& value) { return put(Json(std::move(value))) != nullptr; }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))) != nullptr; }

    bool start_object(std::size_t /*size*/) { return open(Json::object()); }
    bool start_array(std::size_t /*size*/) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& key) {
        slot_ = &(*stack_.back())[std::move(key)];  // a repeated key: the last value wins
        return true;
    }

    bool parse_error(std::size_t position, const std::string& /*lastToken: may hold a token*/,
                     const Json::exception& error) {
        errorPosition_ = position;
        errorId_ = error.id;
        return false;
    }

    bool tooDeep() const { return tooDeep_; }
    std::size_t errorPosition() const { return errorPosition_; }
    int errorId() const { return errorId_; }

private:
    Json* put(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    bool open(Json container) {
        if (stack_.size() >= maxNestingDepth) {
            tooDeep_ = true;
            return false;
        }
        stack_.push_back(put(std::move(container)));
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> stack_;
    Json* slot_ = nullptr;
    bool tooDeep_ = false;
    std::size_t errorPosition_ = 0;
    int errorId_ = 0;
};

const char* parseErrorKind(int id) {
    switch (id) {
        case 101:
            return "syntax error";
        case 102:
            return "bad \\u escape";
        case 103:
            return "bad surrogate pair";
        case 406:
            return "number out of range";
        default:
            return "parse error";
    }
}

}  // namespace

Expected<Json> parse(std::string_view bytes) {
    Json root;
    DepthLimitedBuilder builder(root);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(bytes.begin(), bytes.end(), &builder);
    } catch (const Json::exception& error) {
        return DecodeError{std::string("not JSON: ") + parseErrorKind(error.id)};
    } catch (const std::exception&) {
        // Memory running out for a huge text: the same answer, the agent goes on.
        return DecodeError{"not JSON: the text cannot be held"};
    }
    if (builder.tooDeep())
        return DecodeError{"not JSON: nested deeper than " + std::to_string(maxNestingDepth) + " levels"};
    if (!parsed) {
        return DecodeError{std::string("not JSON: ") + parseErrorKind(builder.errorId()) + " at byte " +
                           std::to_string(builder.errorPosition())};
    }
    return root;
}

}  // namespace kovrel::JsonDocument
