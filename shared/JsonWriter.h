#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/Uuid.h"

namespace kovrel {

// Writes compact JSON text straight into a string, byte for byte what nlohmann's dump(-1) with raw UTF-8
// and U+FFFD repair writes for the same tree, without building the tree. Members are written in the order
// the caller gives them: every writer of a record names its keys in sorted order, as the wire wants.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(std::string_view name);

    void string(std::string_view text);
    // The UUID's one text form, without making a string of it first.
    void uuid(const Uuid& id);
    void integer(std::int64_t value);
    void unsignedInteger(std::uint64_t value);
    // A number that is not finite is written as null, as nlohmann would, and remembered: JSON cannot carry
    // it, so whoever asked for the text must refuse it (see sawNonFinite()).
    void number(double value);
    void boolean(bool value);
    void null();

    bool sawNonFinite() const { return sawNonFinite_; }

private:
    void separate() {
        if (needComma_) out_ += ',';
    }
    void open(char bracket) {
        separate();
        out_ += bracket;
        needComma_ = false;
    }
    void close(char bracket) {
        out_ += bracket;
        needComma_ = true;
    }
    void quoted(std::string_view text);

    std::string& out_;
    bool needComma_ = false;
    bool sawNonFinite_ = false;
};

}  // namespace kovrel
