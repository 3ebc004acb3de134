#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/Action.h"
#include "shared/ButtonIcon.h"
#include "shared/Expected.h"
#include "shared/JsonRead.h"
#include "shared/Uuid.h"

namespace kovrel {

class JsonWriter;

// One button of the deck. Nothing is range-checked when a button is built or read: rows and columns
// outside the grid and shared cells are accepted, and only Profile::normalizedToGrid puts them right.
struct DeckButton {
    Uuid id;
    std::int64_t row = 0;
    std::int64_t col = 0;
    std::string label;
    std::optional<ButtonIcon> icon;
    Action action;

    DeckButton(Uuid id, std::int64_t row, std::int64_t col, std::string label, Action action)
        : DeckButton(id, row, col, std::move(label), std::nullopt, std::move(action)) {}
    DeckButton(Uuid id, std::int64_t row, std::int64_t col, std::string label, std::optional<ButtonIcon> icon,
               Action action)
        : id(id),
          row(row),
          col(col),
          label(std::move(label)),
          icon(std::move(icon)),
          action(std::move(action)) {}

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<DeckButton> fromJson(const Json& value);
    static Expected<DeckButton> fromJson(JsonView value);

    friend bool operator==(const DeckButton&, const DeckButton&) = default;
};

// One page of the deck; the buttons' list order carries no meaning for the layout.
struct Page {
    Uuid id;
    std::string name;
    // The application the page belongs to; carried unchanged, the agent gives it no meaning.
    std::optional<std::string> autoForBundleId;
    std::vector<DeckButton> buttons;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<Page> fromJson(const Json& value);
    static Expected<Page> fromJson(JsonView value);

    friend bool operator==(const Page&, const Page&) = default;
};

// The whole deck, pages in display order.
struct Profile {
    Uuid id;
    std::vector<Page> pages;

    // The deck of a fresh installation; the same value on every call.
    static Profile seed();

    // A copy in which every button sits on a distinct cell inside the grid. On each page the first
    // button for a cell keeps it; the others, and buttons outside the grid, move in encounter order to the
    // lowest free cell of the first page (never moving back) that has one, and a new page is appended
    // only when every page is full. Equal to this profile when nothing had to move.
    Profile normalizedToGrid() const;

    // The display name of an application, or none when it is unknown.
    using AppNameResolver = std::function<std::optional<std::string>(const std::string& bundleId)>;
    // A copy in which every focusApp button whose application the resolver names takes that name as its
    // label (even an empty one). Every other button keeps its label.
    Profile applyingAppLabels(const AppNameResolver& resolver) const;

    // The first button with this id, pages and buttons in order.
    std::optional<DeckButton> button(const Uuid& id) const;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<Profile> fromJson(const Json& value);
    static Expected<Profile> fromJson(JsonView value);

    friend bool operator==(const Profile&, const Profile&) = default;
};

}  // namespace kovrel
