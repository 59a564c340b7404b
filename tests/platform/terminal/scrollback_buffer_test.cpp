#include "platform/terminal/scrollback_buffer.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace qo {
namespace {

struct ModelLine {
    std::vector<TerminalCell> cells;
    bool wrapped = false;
};

// Cells as the buffer gives them back: without trailing default blanks.
std::vector<TerminalCell> trimmed(std::vector<TerminalCell> cells) {
    while (!cells.empty() && cells.back() == TerminalCell{}) cells.pop_back();
    return cells;
}

std::vector<TerminalCell> randomLine(std::mt19937 &rng, ClusterTable &clusters) {
    const int width = static_cast<int>(rng() % 3 == 0 ? rng() % 3000 : rng() % 140);
    std::vector<TerminalCell> cells(width);
    const bool plain = rng() % 2 == 0;
    for (int c = 0; c < width; ++c) {
        TerminalCell &cell = cells[c];
        const unsigned kind = rng() % 10;
        if (kind == 0) continue;  // blank
        cell.ch = plain || kind < 6 ? U'a' + rng() % 26 : kind == 6 ? U'é' : kind == 7 ? U'😀' : U'€';
        if (!plain) {
            cell.attrs = static_cast<std::uint16_t>(rng() % 4 == 0 ? (rng() & 0x37f) : 0);
            if (rng() % 3 == 0) cell.fg = TerminalColor::fromPalette(static_cast<std::uint8_t>(rng()));
            if (rng() % 5 == 0) cell.bg = TerminalColor::fromRgb(1, 2, static_cast<std::uint8_t>(rng()));
            if (kind == 8) cell.setCluster(clusters.intern(U"\u0301\u0302"));
            if (kind == 9 && c + 1 < width) {
                cell.ch = U'一';
                cell.setWidth(2);
                cells[c + 1] = cell;
                cells[c + 1].ch = 0;
                cells[c + 1].widthAndCluster = 0;
                ++c;
            }
        }
    }
    return cells;
}

TEST(ScrollbackBuffer, BehavesLikeABoundedQueueOfLines) {
    std::mt19937 rng(3);
    ClusterTable clusters;
    ScrollbackBuffer buffer(50);
    std::deque<ModelLine> model;
    std::size_t capacity = 50;
    std::vector<TerminalCell> out;
    for (int step = 0; step < 4000; ++step) {
        const unsigned op = rng() % 20;
        if (op < 14) {
            ModelLine line{randomLine(rng, clusters), rng() % 4 == 0};
            buffer.push(line.cells.data(), static_cast<int>(line.cells.size()), line.wrapped, clusters);
            model.push_back({trimmed(line.cells), line.wrapped});
            if (model.size() > capacity) model.pop_front();
        } else if (op < 18) {
            bool wrapped = false;
            const bool popped = buffer.popNewest(out, wrapped, clusters);
            ASSERT_EQ(popped, !model.empty());
            if (popped) {
                EXPECT_EQ(out, model.back().cells);
                EXPECT_EQ(wrapped, model.back().wrapped);
                model.pop_back();
            }
        } else if (op == 18) {
            capacity = rng() % 80;
            buffer.setCapacity(capacity);
            while (model.size() > capacity) model.pop_front();
        } else if (rng() % 10 == 0) {
            buffer.clear();
            model.clear();
        }
        ASSERT_EQ(buffer.size(), model.size()) << "step " << step;
        if (step % 50 == 0 || step > 3950) {
            for (std::size_t i = 0; i < model.size(); ++i) {
                buffer.read(i, out, clusters);
                ASSERT_EQ(out, model[i].cells) << "step " << step << " line " << i;
                ASSERT_EQ(buffer.isWrapped(i), model[i].wrapped) << "step " << step << " line " << i;
            }
        }
    }
}

TEST(ScrollbackBuffer, OnlyDefaultBlanksAtTheEndAreLeftOut) {
    // A screen-wide line with text at the start and a last kept cell at `keep`, default blanks after it.
    struct Case {
        const char *name;
        int width;
        int keep;
        TerminalCell last;
    };
    TerminalCell coloured;
    coloured.bg = TerminalColor::fromPalette(4);
    TerminalCell underlined;
    underlined.attrs = 1u << cellattr::kUnderlineShift;
    TerminalCell letter;
    letter.ch = U'z';
    const Case cases[] = {
        {"a coloured blank stays", 140, 70, coloured},
        {"an underlined blank stays", 140, 71, underlined},
        {"a letter in the last column", 140, 139, letter},
        {"a letter in the next to last column", 140, 138, letter},
        {"an odd width", 9, 4, letter},
        {"all blank", 140, -1, TerminalCell{}},
    };
    for (const Case &c : cases) {
        ClusterTable clusters;
        ScrollbackBuffer buffer(4);
        std::vector<TerminalCell> cells(static_cast<std::size_t>(c.width));
        if (c.keep >= 0) cells[static_cast<std::size_t>(c.keep)] = c.last;
        if (c.keep > 0) cells[0].ch = U'a';
        buffer.push(cells.data(), c.width, false, clusters);
        std::vector<TerminalCell> out;
        buffer.read(0, out, clusters);
        ASSERT_EQ(static_cast<int>(out.size()), c.keep + 1) << c.name;
        if (c.keep >= 0) EXPECT_EQ(out.back(), c.last) << c.name;
    }
}

TEST(ScrollbackBuffer, TextShowsBlanksAsSpacesAndWideCharactersOnce) {
    ClusterTable clusters;
    ScrollbackBuffer buffer(10);
    std::vector<TerminalCell> cells(12);
    cells[0].ch = U'a';
    cells[2].ch = U'一';
    cells[2].setWidth(2);
    cells[3].widthAndCluster = 0;
    cells[4].ch = U'e';
    cells[4].setCluster(clusters.intern(U"\u0301"));
    cells[6].bg = TerminalColor::fromPalette(2);
    buffer.push(cells.data(), static_cast<int>(cells.size()), false, clusters);
    EXPECT_EQ(buffer.text(0), QStringLiteral("a 一e\u0301"));
}

}  // namespace
}  // namespace qo
