#pragma once

#include "boxstore/box_key.h"
#include "boxstore/frame.h"

#include <compare>
#include <memory>
#include <random>
#include <vector>

namespace qo {

// The live frames of a box by key, in key order: a skip list of at most 12 levels, each node
// promoted to the next level with probability 1/2, with a hash table of its nodes for look-ups by
// key (a walk down the levels compares a dozen or more keys, each a cache miss in a large box).
class IndexableSkipList {
public:
    static constexpr int kMaxLevels = 12;

    struct Node;
    // Where a key falls in key order, as far as its first units tell (see sortOrder()).
    struct SortOrder {
        quint64 high;
        quint64 low;
        friend auto operator<=>(const SortOrder &, const SortOrder &) = default;
    };
    struct NodeDeleter {
        void operator()(Node *node) const;
    };
    // A node made ahead of its insertion (on any thread), for loading.
    using PreparedNode = std::unique_ptr<Node, NodeDeleter>;

    IndexableSkipList();
    ~IndexableSkipList();
    IndexableSkipList(const IndexableSkipList &) = delete;
    IndexableSkipList &operator=(const IndexableSkipList &) = delete;

    // Returns the frame stored under the key before, or null.
    FramePtr insert(const BoxKey &key, FramePtr frame);
    // Returns the frame removed, or null.
    FramePtr remove(const BoxKey &key);
    // The frame under the key, or null.
    const FramePtr *find(const BoxKey &key) const;
    void clear();
    qsizetype length() const { return m_length; }
    int height() const { return m_height; }

    // A frame's node made ahead of loading (on any thread, while the frame is at hand), with where
    // its key falls in key order: what a sort of a whole file's frames compares without following
    // each node to its key.
    struct LoadItem {
        SortOrder order;       // of the key's first units
        SortOrder rank;        // the sort's working copy (of later units, where first ones tie)
        const char16_t *text;  // the key's units (null for an integer key), kept alive by the node
        qsizetype size;
        bool deleted;
        PreparedNode node;
    };
    static LoadItem prepare(FramePtr frame);
    // Loads the frames of a whole file, given in file order: the last frame of a key wins and a
    // deletion frame takes its key out. Into an empty list, the frames are sorted once and linked
    // in key order (instead of a walk down the levels per key and a table look-up per frame).
    // Returns how many frames a later frame of the same key superseded.
    int load(std::vector<LoadItem> items);

    // Walks level 0 in key order.
    class Iterator {
    public:
        explicit Iterator(const Node *node) : m_node(node) {}
        const FramePtr &operator*() const;
        Iterator &operator++();
        bool operator!=(const Iterator &o) const { return m_node != o.m_node; }
        bool operator==(const Iterator &o) const { return m_node == o.m_node; }

    private:
        const Node *m_node;
    };
    Iterator begin() const;
    Iterator end() const { return Iterator(nullptr); }

private:
    struct Slot {
        size_t hash;
        Node *node;  // null: empty; kTombstone: a removed entry
    };

    Node *lookUp(const BoxKey &key, size_t hash) const;
    void addToTable(Node *node);
    void removeFromTable(Node *node);
    void growTable();
    void rebuildTable(size_t capacity);
    FramePtr unlinkAndDestroy(Node *target);
    void addNode(Node *fresh);
    void link(Node *fresh);

    Node *m_head;
    int m_height = 1;
    qsizetype m_length = 0;
    std::vector<Slot> m_slots;  // open addressing, linear probing, a power of two long
    size_t m_used = 0;          // live and removed slots
};

}  // namespace qo
