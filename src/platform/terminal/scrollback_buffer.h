#pragma once

#include "platform/terminal/terminal_types.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qo {

// Combining marks of cells, kept once per distinct sequence; a cell refers to them by a handle.
class ClusterTable {
public:
    // Beyond this many distinct sequences new marks are dropped (the base character stays).
    static constexpr std::size_t kMaxEntries = TerminalCell::kMaxCluster;

    // The handle of the marks, 0 when there are none or the table is full.
    std::uint16_t intern(std::u32string_view marks);
    std::u32string_view marks(std::uint16_t handle) const;

private:
    std::vector<std::u32string> m_items;
    std::unordered_map<std::u32string, std::uint16_t> m_index;
};

// The lines that scrolled off the top of the screen, oldest first, at most `capacity` of them.
//
// Each line is stored compactly: its cells up to the last one that is not a default blank, as UTF-8
// text with a marker for wide characters and combining marks, plus runs of attributes and colours
// (none for a line in the default look). Lines are appended to large blocks that are released as the
// oldest lines go, so storing one costs no allocation and little overhead.
class ScrollbackBuffer {
public:
    explicit ScrollbackBuffer(std::size_t capacity = 0);
    ~ScrollbackBuffer();
    ScrollbackBuffer(const ScrollbackBuffer &) = delete;
    ScrollbackBuffer &operator=(const ScrollbackBuffer &) = delete;

    std::size_t capacity() const { return m_capacity; }
    // Drops the oldest lines beyond the new capacity.
    void setCapacity(std::size_t lines);
    std::size_t size() const { return m_count; }
    void clear();

    // Adds a line as the newest; the oldest goes when the buffer is full.
    void push(const TerminalCell *cells, int count, bool wrapped, const ClusterTable &clusters);
    // Takes the newest line out again (when the screen grows). False when empty.
    bool popNewest(std::vector<TerminalCell> &out, bool &wrapped, ClusterTable &clusters);

    // Line `index`, 0 being the oldest: its stored cells (trailing default blanks are not stored).
    void read(std::size_t index, std::vector<TerminalCell> &out, ClusterTable &clusters) const;
    bool isWrapped(std::size_t index) const;
    // The line's text: blanks inside as spaces, wide characters once, trailing blanks left out.
    QString text(std::size_t index) const;

    // Bytes held for the lines, including the unused ends of blocks and the index.
    std::size_t memoryBytes() const;

private:
    struct Block {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t size = 0;
        std::size_t used = 0;
        std::size_t lines = 0;
    };

    const std::uint8_t *lineAt(std::size_t index) const;
    void dropOldest();
    std::uint8_t *reserve(std::size_t bytes);

    std::size_t m_capacity = 0;
    std::vector<const std::uint8_t *> m_ring;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::deque<Block> m_blocks;
    std::vector<std::uint8_t> m_scratch;
};

}  // namespace qo
