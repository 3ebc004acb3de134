/*
 * Reads and writes the deck profile (profile, pages, buttons) as nlohmann Json and as key-ordered
 * wire text. It also builds the fixed seed deck and derives adjusted copies of a profile. Reading
 * goes profile to pages to buttons; each level prefixes a failing inner error with its own
 * context, so the message gives the path to the bad field. normalizedToGrid runs a keep pass and
 * then a place pass. The keep pass clears conflicts page by page. The place pass fills the lowest
 * free cells, using takenCells, and appends pages as needed.
 */
#include "shared/Profile.h"

#include "shared/JsonTree.h"
#include "shared/JsonWriter.h"

#include <array>
#include <cstdio>

#include "shared/DeckGrid.h"

namespace kovrel {

namespace {

DecodeError within(const std::string& context, const DecodeError& inner) {
    // Nests error context, e.g. within("\"icon\"", {"bad"}) gives "\"icon\": bad".
    return DecodeError{context + ": " + inner.description};
}

std::string indexed(std::string_view key, std::size_t index) {
    // For example indexed("buttons", 2) gives "\"buttons\"[2]".
    return "\"" + std::string(key) + "\"[" + std::to_string(index) + "]";
}

Uuid seedId(int number) {
    char text[37];
    // Pads the number to 12 digits, so 201 fills the last group as 000000000201: 36 characters
    // plus the terminator fit the 37-byte buffer. Each seed number always maps to the same id.
    std::snprintf(text, sizeof text, "7A8B0000-0000-4000-8000-%012d", number);
    return *Uuid::parse(text);
}

Profile makeSeed() {
    struct Entry {
        int number;
        const char* label;
        const char* symbol;
        const char* bundleId;
    };
    static constexpr std::array<Entry, 4> entries{{
        {201, "Safari", "safari", "com.apple.Safari"},
        {202, "Finder", "folder", "com.apple.finder"},
        {203, "터미널", "terminal", "com.apple.Terminal"},
        {204, "메모", "note.text", "com.apple.Notes"},
    }};
    Page page{seedId(100), "기본", std::nullopt, {}};
    std::int64_t col = 0;
    for (const Entry& entry : entries) {
        // Seed buttons fill row 0 left to right, columns 0 to 3, in table order.
        page.buttons.emplace_back(seedId(entry.number), 0, col++, entry.label,
                                  ButtonIcon::symbol(entry.symbol),
                                  Action::focusApp(entry.bundleId, FrontmostBehavior::none));
    }
    return Profile{seedId(1), {std::move(page)}};
}

// Cells of a page whose buttons all sit on distinct cells inside the grid.
std::array<bool, DeckGrid::cellsPerPage> takenCells(const Page& page) {
    std::array<bool, DeckGrid::cellsPerPage> taken{};
    // A button outside the grid would index out of range here, so this is called only after the
    // keep pass has left in-grid, distinct cells.
    for (const DeckButton& button : page.buttons) taken[DeckGrid::index(button.row, button.col)] = true;
    return taken;
}

}  // namespace

// --- JSON ---------------------------------------------------------------------------------------------

Json DeckButton::toJson() const {
    // The icon member is added only when present.
    Json out = {{"id", id.text()}, {"row", row}, {"col", col}, {"label", label}, {"action", action.toJson()}};
    if (icon) out["icon"] = icon->toJson();
    return out;
}

namespace {

// Reads a button and hands its parts to `make`, which builds it where it stays: in a page's list the
// button is constructed in place instead of being moved there through the result.
template <class Make>
std::optional<DecodeError> readButton(JsonView value, Make&& make) {
    if (!value.isObject()) return DecodeError{"button: expected an object"};
    // The fields are read in this order, and the first one missing or of the wrong type stops the
    // read.
    KOVREL_TRY(id, json::requireUuid(value, "id"));
    KOVREL_TRY(row, json::requireInt64(value, "row"));
    KOVREL_TRY(col, json::requireInt64(value, "col"));
    // The label is a view into the input; it becomes an owned string only when handed to make.
    KOVREL_TRY(label, json::requireStringView(value, "label"));

    std::optional<ButtonIcon> icon;
    if (auto iconValue = json::member(value, "icon")) {
        auto read = ButtonIcon::fromJson(*iconValue);
        if (!read) return within("\"icon\"", read.error());
        icon.emplace(std::move(read).value());
    }

    KOVREL_TRY(actionValue, json::requireMember(value, "action"));
    auto action = Action::fromJson(actionValue);
    if (!action) return within("\"action\"", action.error());

    // make is called only after every field has read successfully, so no partly built button is
    // ever created.
    make(id, row, col, std::string(label), std::move(icon), std::move(action).value());
    return std::nullopt;
}

}  // namespace

Expected<DeckButton> DeckButton::fromJson(JsonView value) {
    // DeckButton has no default constructor, so the result waits in an optional. It is filled only
    // on success, which makes the dereference below valid whenever failed is empty.
    std::optional<DeckButton> button;
    const auto failed = readButton(
        value, [&button](auto&&... parts) { button.emplace(std::forward<decltype(parts)>(parts)...); });
    if (failed) return *failed;
    return std::move(*button);
}

Json Page::toJson() const {
    Json list = Json::array();
    for (const DeckButton& button : buttons) list.push_back(button.toJson());
    Json out = {{"id", id.text()}, {"name", name}, {"buttons", std::move(list)}};
    if (autoForBundleId) out["autoForBundleId"] = *autoForBundleId;
    return out;
}

Expected<Page> Page::fromJson(JsonView value) {
    if (!value.isObject()) return DecodeError{"page: expected an object"};
    KOVREL_TRY(id, json::requireUuid(value, "id"));
    KOVREL_TRY(name, json::requireString(value, "name"));
    KOVREL_TRY(autoFor, json::optionalString(value, "autoForBundleId"));
    KOVREL_TRY(list, json::requireArray(value, "buttons"));

    Page page{id, std::move(name), std::move(autoFor), {}};
    page.buttons.reserve(list.size());
    // Builds each button directly at the end of the page's list.
    const auto append = [&page](auto&&... parts) {
        page.buttons.emplace_back(std::forward<decltype(parts)>(parts)...);
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A failure returns the error with the button's index, and the partly filled page is
        // discarded. An error could read "\"buttons\"[2]: \"action\": ...".
        if (auto failed = readButton(list[i], append)) return within(indexed("buttons", i), *failed);
    }
    return page;
}

Json Profile::toJson() const {
    Json list = Json::array();
    for (const Page& page : pages) list.push_back(page.toJson());
    return Json{{"id", id.text()}, {"pages", std::move(list)}};
}

Expected<Profile> Profile::fromJson(JsonView value) {
    if (!value.isObject()) return DecodeError{"profile: expected an object"};
    KOVREL_TRY(id, json::requireUuid(value, "id"));
    KOVREL_TRY(list, json::requireArray(value, "pages"));

    Profile profile{id, {}};
    profile.pages.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto page = Page::fromJson(list[i]);
        // The page's own error gains the page index, e.g. "\"pages\"[0]: \"buttons\"[2]: ...".
        if (!page) return within(indexed("pages", i), page.error());
        profile.pages.push_back(std::move(page).value());
    }
    return profile;
}

// --- Operations ---------------------------------------------------------------------------------------

Profile Profile::seed() {
    // Built once, on first use; every call returns a copy of it.
    static const Profile value = makeSeed();
    return value;
}

Profile Profile::normalizedToGrid() const {
    // Works on a copy, so this profile is left unchanged.
    Profile result = *this;

    // Keep pass: the first in-grid button for each cell of a page keeps it; the rest wait to be placed.
    std::vector<DeckButton> overflow;
    for (Page& page : result.pages) {
        std::array<bool, DeckGrid::cellsPerPage> taken{};
        std::vector<DeckButton> kept;
        kept.reserve(page.buttons.size());
        for (DeckButton& button : page.buttons) {
            // contains() first: index() of an arbitrary 64-bit row would overflow.
            if (!DeckGrid::contains(button.row, button.col)) {
                overflow.push_back(std::move(button));
                continue;
            }
            bool& cell = taken[DeckGrid::index(button.row, button.col)];
            if (cell) {
                overflow.push_back(std::move(button));
                continue;
            }
            cell = true;
            kept.push_back(std::move(button));
        }
        page.buttons = std::move(kept);
    }
    // Nothing moved, so the copy equals this profile.
    if (overflow.empty()) return result;

    // Place pass: cells only fill, so the cursor never needs to move back to an earlier page.
    std::size_t cursor = 0;
    for (DeckButton& button : overflow) {
        for (;;) {
            if (cursor == result.pages.size()) {
                // The appended page is named by its 1-based position, e.g. cursor 2 gives "3". It
                // gets a random id, so results are not reproducible when pages are added.
                result.pages.push_back(Page{Uuid::random(), std::to_string(cursor + 1), std::nullopt, {}});
            }
            Page& page = result.pages[cursor];
            const auto taken = takenCells(page);
            std::int64_t free = 0;
            while (free < DeckGrid::cellsPerPage && taken[free]) ++free;
            if (free == DeckGrid::cellsPerPage) {
                // This page is full. Because later buttons can only fill cells, the page stays
                // full, which is why the cursor only moves forward.
                ++cursor;
                continue;
            }
            const auto position = DeckGrid::position(free);
            button.row = position.row;
            button.col = position.col;
            page.buttons.push_back(std::move(button));
            break;
        }
    }
    return result;
}

Profile Profile::applyingAppLabels(const AppNameResolver& resolver) const {
    Profile result = *this;
    for (Page& page : result.pages) {
        for (DeckButton& button : page.buttons) {
            // Null for every action that is not a focus-app action, and those buttons keep their
            // labels.
            const auto* app = button.action.get<Action::FocusApp>();
            if (app == nullptr) continue;
            if (auto name = resolver(app->bundleId)) button.label = std::move(*name);
        }
    }
    return result;
}

std::optional<DeckButton> Profile::button(const Uuid& id) const {
    for (const Page& page : pages) {
        for (const DeckButton& button : page.buttons) {
            // Returns a copy, not a reference into the profile.
            if (button.id == id) return button;
        }
    }
    return std::nullopt;
}

// --- Wire text (members in key order) -----------------------------------------------------------------

void DeckButton::write(JsonWriter& out) const {
    // The optional icon sits between col and id, so the key order holds whether or not it is
    // written.
    out.beginObject();
    out.key("action");
    action.write(out);
    out.key("col");
    out.integer(col);
    if (icon) {
        out.key("icon");
        icon->write(out);
    }
    out.key("id");
    out.uuid(id);
    out.key("label");
    out.string(label);
    out.key("row");
    out.integer(row);
    out.endObject();
}

void Page::write(JsonWriter& out) const {
    out.beginObject();
    // autoForBundleId sorts before every other key, so it comes first when present.
    if (autoForBundleId) {
        out.key("autoForBundleId");
        out.string(*autoForBundleId);
    }
    out.key("buttons");
    out.beginArray();
    for (const DeckButton& button : buttons) button.write(out);
    out.endArray();
    out.key("id");
    out.uuid(id);
    out.key("name");
    out.string(name);
    out.endObject();
}

void Profile::write(JsonWriter& out) const {
    out.beginObject();
    out.key("id");
    out.uuid(id);
    out.key("pages");
    out.beginArray();
    for (const Page& page : pages) page.write(out);
    out.endArray();
    out.endObject();
}

// Values built in code or read by nlohmann are read through a compact copy.

Expected<DeckButton> DeckButton::fromJson(const Json& value) {
    // The compact tree lives until the end of this statement, which outlasts the read. The
    // returned button owns its strings, so it does not depend on the tree.
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<Page> Page::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<Profile> Profile::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

}  // namespace kovrel
