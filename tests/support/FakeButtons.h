#pragma once

#include <optional>
#include <vector>

#include "Agent/Core/DeckStateProviding.h"
#include "shared/Profile.h"

namespace kovrel {

// A profile's buttons, in order, that the test fills in directly; lookups return the first with the id.
class FakeButtons : public ButtonResolving {
public:
    std::optional<DeckButton> button(const Uuid& id) const override {
        for (const DeckButton& b : buttons) {
            if (b.id == id) return b;
        }
        return std::nullopt;
    }

    // Adds a button with this action and returns its id.
    Uuid add(Action action) {
        const Uuid id = Uuid::random();
        buttons.emplace_back(id, 0, static_cast<std::int64_t>(buttons.size()), "Button", std::move(action));
        return id;
    }

    std::vector<DeckButton> buttons;
};

}  // namespace kovrel
