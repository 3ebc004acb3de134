#pragma once

#include <string>
#include <variant>

#include "shared/Expected.h"
#include "shared/JsonRead.h"
#include "shared/JsonValue.h"

namespace kovrel {

class JsonWriter;

// The picture on a deck button. An icon of a kind this version does not know is kept as `unsupported`
// with the whole JSON object as read, and written back unchanged.
class ButtonIcon {
public:
    // The icon of an application; the phone gets the image with the application entries.
    struct App {
        std::string bundleId;
        friend bool operator==(const App&, const App&) = default;
    };
    // A system symbol image by name, such as "safari" or "folder".
    struct Symbol {
        std::string name;
        friend bool operator==(const Symbol&, const Symbol&) = default;
    };
    struct Unsupported {
        std::string kind;
        JSONValue raw;
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };

    // Cases in declaration order; the storage variant holds them at the same indexes.
    enum class Case { app, symbol, unsupported };
    using Storage = std::variant<App, Symbol, Unsupported>;

    static ButtonIcon app(std::string bundleId) { return ButtonIcon(App{std::move(bundleId)}); }
    static ButtonIcon symbol(std::string name) { return ButtonIcon(Symbol{std::move(name)}); }
    static ButtonIcon unsupported(std::string kind, JSONValue raw) {
        return ButtonIcon(Unsupported{std::move(kind), std::move(raw)});
    }
    // `unsupported` with that kind and a raw object holding only "kind". Made with "app" or "symbol" it
    // does not read back (the object lacks that kind's key).
    static ButtonIcon makeUnsupported(std::string kind);

    explicit ButtonIcon(Storage value) : value_(std::move(value)) {}

    Case tag() const { return static_cast<Case>(value_.index()); }
    const Storage& storage() const { return value_; }
    // The payload of one case, or nullptr when the icon is another case.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&value_);
    }

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<ButtonIcon> fromJson(const Json& value);
    static Expected<ButtonIcon> fromJson(JsonView value);

    friend bool operator==(const ButtonIcon&, const ButtonIcon&) = default;

private:
    Storage value_;
};

}  // namespace kovrel
