#pragma once

#include <cstdint>

namespace kovrel {

// Every page is 2 rows of 4 buttons. Cells are numbered row by row: the top row holds 0 to 3, the
// bottom row 4 to 7.
struct DeckGrid {
    static constexpr std::int64_t columns = 4;
    static constexpr std::int64_t rows = 2;
    static constexpr std::int64_t cellsPerPage = rows * columns;

    struct Position {
        std::int64_t row = 0;
        std::int64_t col = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };

    // Negative values are outside. Check this before index(): a row from a file may be any 64-bit value,
    // and row * columns would overflow.
    static constexpr bool contains(std::int64_t row, std::int64_t col) {
        return row >= 0 && row < rows && col >= 0 && col < columns;
    }
    // Only for cells inside the grid.
    static constexpr std::int64_t index(std::int64_t row, std::int64_t col) { return row * columns + col; }
    // Only for indexes 0 to 7.
    static constexpr Position position(std::int64_t index) { return {index / columns, index % columns}; }
};

}  // namespace kovrel
