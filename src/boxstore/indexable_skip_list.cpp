#include "boxstore/indexable_skip_list.h"

#include <cstdlib>
#include <new>

namespace qo {

// The forward links follow the node in the same allocation: one per level the node takes part in.
struct IndexableSkipList::Node {
    BoxKey key;
    FramePtr frame;
    int levels;
    Node **next;

    static Node *create(const BoxKey &key, FramePtr frame, int levels) {
        void *memory = std::malloc(sizeof(Node) + sizeof(Node *) * static_cast<size_t>(levels));
        if (!memory) throw std::bad_alloc();
        Node *node = new (memory) Node{key, std::move(frame), levels, nullptr};
        node->next = reinterpret_cast<Node **>(static_cast<char *>(memory) + sizeof(Node));
        for (int i = 0; i < levels; ++i) node->next[i] = nullptr;
        return node;
    }
    static void destroy(Node *node) {
        node->~Node();
        std::free(node);
    }
};

const FramePtr &IndexableSkipList::Iterator::operator*() const { return m_node->frame; }

IndexableSkipList::Iterator &IndexableSkipList::Iterator::operator++() {
    m_node = m_node->next[0];
    return *this;
}

IndexableSkipList::IndexableSkipList()
    : m_head(Node::create(BoxKey(), nullptr, kMaxLevels)), m_random(std::random_device{}()) {}

IndexableSkipList::~IndexableSkipList() {
    clear();
    Node::destroy(m_head);
}

IndexableSkipList::Iterator IndexableSkipList::begin() const { return Iterator(m_head->next[0]); }

int IndexableSkipList::randomLevel() {
    // One random bit per promotion; a draw of 32 bits covers the 11 possible promotions.
    const quint32 bits = static_cast<quint32>(m_random());
    int level = 0;
    while (level < kMaxLevels - 1 && ((bits >> level) & 1) == 0) ++level;
    return level;
}

IndexableSkipList::Node *IndexableSkipList::findNode(const BoxKey &key) const {
    Node *node = m_head;
    for (int level = m_height - 1; level >= 0; --level) {
        while (node->next[level] && compareKeys(node->next[level]->key, key) < 0) node = node->next[level];
    }
    Node *candidate = node->next[0];
    return candidate && compareKeys(candidate->key, key) == 0 ? candidate : nullptr;
}

const FramePtr *IndexableSkipList::find(const BoxKey &key) const {
    Node *node = findNode(key);
    return node ? &node->frame : nullptr;
}

FramePtr IndexableSkipList::insert(const BoxKey &key, FramePtr frame) {
    Node *update[kMaxLevels];
    Node *node = m_head;
    for (int level = m_height - 1; level >= 0; --level) {
        while (node->next[level] && compareKeys(node->next[level]->key, key) < 0) node = node->next[level];
        update[level] = node;
    }
    Node *existing = node->next[0];
    if (existing && compareKeys(existing->key, key) == 0) {
        FramePtr old = std::move(existing->frame);
        existing->frame = std::move(frame);
        return old;
    }
    int top = randomLevel();
    if (top >= m_height) {
        top = m_height;
        update[m_height] = m_head;
        ++m_height;
    }
    Node *fresh = Node::create(key, std::move(frame), top + 1);
    for (int level = 0; level <= top; ++level) {
        fresh->next[level] = update[level]->next[level];
        update[level]->next[level] = fresh;
    }
    ++m_length;
    return nullptr;
}

FramePtr IndexableSkipList::remove(const BoxKey &key) {
    Node *update[kMaxLevels];
    Node *node = m_head;
    for (int level = m_height - 1; level >= 0; --level) {
        while (node->next[level] && compareKeys(node->next[level]->key, key) < 0) node = node->next[level];
        update[level] = node;
    }
    Node *target = node->next[0];
    if (!target || compareKeys(target->key, key) != 0) return nullptr;
    for (int level = 0; level < target->levels; ++level) update[level]->next[level] = target->next[level];
    if (target->levels == m_height && m_height > 1 && !m_head->next[m_height - 1]) --m_height;
    FramePtr frame = std::move(target->frame);
    Node::destroy(target);
    --m_length;
    return frame;
}

void IndexableSkipList::clear() {
    Node *node = m_head->next[0];
    while (node) {
        Node *next = node->next[0];
        Node::destroy(node);
        node = next;
    }
    for (int i = 0; i < kMaxLevels; ++i) m_head->next[i] = nullptr;
    m_height = 1;
    m_length = 0;
}

}  // namespace qo
