#pragma once

#include "boxstore/box_key.h"
#include "boxstore/frame.h"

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

    // Loading a whole file into an empty list: new keys go into the hash table only, and
    // finishLoading() links every node in key order at once (one sort instead of a walk down the
    // levels per key). Any other use of the list links first.
    void startLoading() { m_loading = m_length == 0; }
    void finishLoading();
    void reserve(qsizetype entries);
    // Builds the node of a frame (a deletion frame too) with its level and hash: thread-safe.
    static PreparedNode prepare(FramePtr frame);
    // Puts a prepared frame in (or, for a deletion frame, takes its key out); returns the frame it
    // superseded.
    FramePtr insertPrepared(PreparedNode node);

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

    void linkIfLoading() const;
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
    mutable bool m_loading = false;
    // The nodes added while loading, in file order (null where a later frame removed the key),
    // with what orders them.
    struct LoadedNode {
        quint64 order;  // see sortOrder()
        Node *node;
    };
    std::vector<LoadedNode> m_loaded;
};

}  // namespace qo
