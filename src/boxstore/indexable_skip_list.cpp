#include "boxstore/indexable_skip_list.h"

#include <QHashFunctions>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace qo {

static quint64 sortOrder(const BoxKey &key);

// The forward links follow the node in the same allocation: one per level the node may take part in.
struct IndexableSkipList::Node {
    BoxKey key;
    FramePtr frame;
    size_t hash;
    quint64 order;
    int levels;
    // Position in the load order while loading.
    qsizetype slot = -1;
    Node **next;

    static Node *create(const BoxKey &key, FramePtr frame, size_t hash, int levels) {
        void *memory = std::malloc(sizeof(Node) + sizeof(Node *) * static_cast<size_t>(levels));
        if (!memory) throw std::bad_alloc();
        Node *node = new (memory) Node{key, std::move(frame), hash, sortOrder(key), levels, -1, nullptr};
        node->next = reinterpret_cast<Node **>(static_cast<char *>(memory) + sizeof(Node));
        for (int i = 0; i < levels; ++i) node->next[i] = nullptr;
        return node;
    }
    static void destroy(Node *node) {
        node->~Node();
        std::free(node);
    }
};

namespace {

IndexableSkipList::Node *const kTombstone = reinterpret_cast<IndexableSkipList::Node *>(alignof(void *));

size_t hashOf(const BoxKey &key) {
    // A seed per run, so that no file can be made to collide on purpose.
    static const size_t seed = static_cast<size_t>(QRandomGenerator::system()->generate64());
    return key.isInt() ? ::qHash(key.toInt(), seed) : ::qHash(QStringView(key.toString()), seed);
}

// One random bit per promotion, at most 11 of them.
int randomLevel() {
    thread_local std::minstd_rand random(QRandomGenerator::system()->generate());
    const quint32 bits = static_cast<quint32>(random());
    int level = 0;
    while (level < IndexableSkipList::kMaxLevels - 1 && ((bits >> level) & 1) == 0) ++level;
    return level;
}

}  // namespace

// 64 bits that order like compareKeys wherever they differ: integers (below 2^32) first, then
// texts by their first three UTF-16 units, a missing unit counting as 0. Equal orders are settled
// by compareKeys.
static quint64 sortOrder(const BoxKey &key) {
    if (key.isInt()) return static_cast<quint64>(key.toInt()) & 0xFFFFFFFFu;
    const QString &text = key.toString();
    quint64 order = 1;
    for (int i = 0; i < 3; ++i) order = (order << 16) | (i < text.size() ? text.at(i).unicode() : 0);
    return order;
}

void IndexableSkipList::NodeDeleter::operator()(Node *node) const { Node::destroy(node); }

const FramePtr &IndexableSkipList::Iterator::operator*() const { return m_node->frame; }

IndexableSkipList::Iterator &IndexableSkipList::Iterator::operator++() {
    m_node = m_node->next[0];
    return *this;
}

IndexableSkipList::IndexableSkipList() : m_head(Node::create(BoxKey(), nullptr, 0, kMaxLevels)) {}

IndexableSkipList::~IndexableSkipList() {
    clear();
    Node::destroy(m_head);
}

IndexableSkipList::Iterator IndexableSkipList::begin() const {
    linkIfLoading();
    return Iterator(m_head->next[0]);
}

void IndexableSkipList::linkIfLoading() const {
    if (m_loading) const_cast<IndexableSkipList *>(this)->finishLoading();
}

// ---- hash table ----

IndexableSkipList::Node *IndexableSkipList::lookUp(const BoxKey &key, size_t hash) const {
    if (m_slots.empty()) return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (!slot.node) return nullptr;
        if (slot.node != kTombstone && slot.hash == hash && slot.node->key == key) return slot.node;
    }
}

namespace {

// Room for n entries at most a third full: the table is rebuilt (dropping removed entries) once
// half of it is in use.
size_t capacityFor(size_t entries) {
    size_t capacity = 16;
    while (capacity < 3 * entries) capacity *= 2;
    return capacity;
}

}  // namespace

void IndexableSkipList::rebuildTable(size_t capacity) {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(capacity, Slot{0, nullptr});
    m_used = 0;
    for (const Slot &slot : old) {
        if (slot.node && slot.node != kTombstone) addToTable(slot.node);
    }
}

void IndexableSkipList::reserve(qsizetype entries) {
    const size_t capacity = capacityFor(static_cast<size_t>(entries));
    if (capacity > m_slots.size()) rebuildTable(capacity);
    if (m_loading) m_loaded.reserve(static_cast<size_t>(entries));
}

void IndexableSkipList::growTable() {
    if (2 * (m_used + 1) > m_slots.size()) rebuildTable(capacityFor(static_cast<size_t>(m_length) + 1));
}

void IndexableSkipList::addToTable(Node *node) {
    const size_t mask = m_slots.size() - 1;
    size_t i = node->hash & mask;
    while (m_slots[i].node && m_slots[i].node != kTombstone) i = (i + 1) & mask;
    if (!m_slots[i].node) ++m_used;
    m_slots[i] = Slot{node->hash, node};
}

void IndexableSkipList::removeFromTable(Node *node) {
    const size_t mask = m_slots.size() - 1;
    for (size_t i = node->hash & mask;; i = (i + 1) & mask) {
        if (m_slots[i].node == node) {
            m_slots[i].node = kTombstone;
            return;
        }
    }
}

// ---- skip list ----

const FramePtr *IndexableSkipList::find(const BoxKey &key) const {
    Node *node = lookUp(key, hashOf(key));
    return node ? &node->frame : nullptr;
}

IndexableSkipList::PreparedNode IndexableSkipList::prepare(FramePtr frame) {
    const BoxKey key = frame->key;
    const size_t hash = hashOf(key);
    const int levels = frame->deleted ? 1 : randomLevel() + 1;
    return PreparedNode(Node::create(key, std::move(frame), hash, levels));
}

FramePtr IndexableSkipList::insert(const BoxKey &key, FramePtr frame) {
    const size_t hash = hashOf(key);
    if (Node *existing = lookUp(key, hash)) return std::exchange(existing->frame, std::move(frame));
    addNode(Node::create(key, std::move(frame), hash, randomLevel() + 1));
    return nullptr;
}

FramePtr IndexableSkipList::insertPrepared(PreparedNode prepared) {
    Node *existing = lookUp(prepared->key, prepared->hash);
    if (prepared->frame->deleted) return existing ? unlinkAndDestroy(existing) : nullptr;
    if (existing) return std::exchange(existing->frame, std::move(prepared->frame));
    addNode(prepared.release());
    return nullptr;
}

void IndexableSkipList::addNode(Node *fresh) {
    growTable();
    addToTable(fresh);
    ++m_length;
    if (m_loading) {
        fresh->slot = static_cast<qsizetype>(m_loaded.size());
        m_loaded.push_back({fresh->order, fresh});
    } else {
        link(fresh);
    }
}

void IndexableSkipList::link(Node *fresh) {
    Node *update[kMaxLevels];
    Node *node = m_head;
    for (int level = m_height - 1; level >= 0; --level) {
        while (node->next[level] && compareKeys(node->next[level]->key, fresh->key) < 0) node = node->next[level];
        update[level] = node;
    }
    // A level above the current height makes the list one level higher, and no more.
    int top = fresh->levels - 1;
    if (top >= m_height) {
        top = m_height;
        update[m_height] = m_head;
        ++m_height;
    }
    fresh->levels = top + 1;
    for (int level = 0; level <= top; ++level) {
        fresh->next[level] = update[level]->next[level];
        update[level]->next[level] = fresh;
    }
}

FramePtr IndexableSkipList::remove(const BoxKey &key) {
    Node *target = lookUp(key, hashOf(key));
    return target ? unlinkAndDestroy(target) : nullptr;
}

FramePtr IndexableSkipList::unlinkAndDestroy(Node *target) {
    removeFromTable(target);
    if (m_loading) {
        m_loaded[static_cast<size_t>(target->slot)].node = nullptr;
    } else {
        Node *update[kMaxLevels];
        Node *node = m_head;
        for (int level = m_height - 1; level >= 0; --level) {
            while (node->next[level] && node->next[level] != target &&
                   compareKeys(node->next[level]->key, target->key) < 0) {
                node = node->next[level];
            }
            update[level] = node;
        }
        for (int level = 0; level < target->levels; ++level) update[level]->next[level] = target->next[level];
        if (target->levels == m_height && m_height > 1 && !m_head->next[m_height - 1]) --m_height;
    }
    FramePtr frame = std::move(target->frame);
    Node::destroy(target);
    --m_length;
    return frame;
}

void IndexableSkipList::finishLoading() {
    if (!m_loading) return;
    m_loading = false;
    std::vector<LoadedNode> nodes = std::move(m_loaded);
    m_loaded = {};
    std::erase_if(nodes, [](const LoadedNode &n) { return !n.node; });
    auto before = [](const LoadedNode &a, const LoadedNode &b) {
        return a.order != b.order ? a.order < b.order : compareKeys(a.node->key, b.node->key) < 0;
    };
    // Files written in key order need no sort.
    if (!std::is_sorted(nodes.begin(), nodes.end(), before)) std::sort(nodes.begin(), nodes.end(), before);
    Node *last[kMaxLevels];
    for (int i = 0; i < kMaxLevels; ++i) last[i] = m_head;
    for (const LoadedNode &entry : nodes) {
        Node *node = entry.node;
        // The same level rule as one insert after another in key order.
        int top = node->levels - 1;
        if (top >= m_height) top = m_height++;
        node->levels = top + 1;
        for (int level = 0; level <= top; ++level) {
            last[level]->next[level] = node;
            last[level] = node;
        }
    }
}

void IndexableSkipList::clear() {
    linkIfLoading();
    Node *node = m_head->next[0];
    while (node) {
        Node *next = node->next[0];
        Node::destroy(node);
        node = next;
    }
    for (int i = 0; i < kMaxLevels; ++i) m_head->next[i] = nullptr;
    m_slots.clear();
    m_used = 0;
    m_height = 1;
    m_length = 0;
}

}  // namespace qo
