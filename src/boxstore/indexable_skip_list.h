#pragma once

#include "boxstore/box_key.h"
#include "boxstore/frame.h"

#include <random>

namespace qo {

// The live frames of a box by key, in key order: a skip list of at most 12 levels, each node
// promoted to the next level with probability 1/2.
class IndexableSkipList {
public:
    static constexpr int kMaxLevels = 12;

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

    struct Node;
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
    int randomLevel();
    Node *findNode(const BoxKey &key) const;

    Node *m_head;
    int m_height = 1;
    qsizetype m_length = 0;
    std::minstd_rand m_random;
};

}  // namespace qo
