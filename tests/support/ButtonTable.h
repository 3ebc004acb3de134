#pragma once

#include <optional>
#include <vector>

#include "Agent/Control/DeckStateService.h"
#include "shared/Profile.h"

namespace kovrel {

// A fixed list of buttons standing in for the current profile: the first with the id wins.
class ButtonTable : public ButtonResolving {
public:
    std::optional<DeckButton> button(const Uuid& id) const override {
        for (const DeckButton& candidate : buttons) {
            if (candidate.id == id) return candidate;
        }
        return std::nullopt;
    }

    // Adds a button with this action and returns its id.
    Uuid add(Action action) {
        const Uuid id = Uuid::random();
        buttons.emplace_back(id, 0, static_cast<std::int64_t>(buttons.size() % 4), "button", std::move(action));
        return id;
    }

    std::vector<DeckButton> buttons;
};

}  // namespace kovrel
