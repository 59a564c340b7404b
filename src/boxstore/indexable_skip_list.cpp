#include "boxstore/indexable_skip_list.h"

#include <QHashFunctions>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace qo {

// The forward links follow the node in the same allocation: one per level the node may take part in.
struct IndexableSkipList::Node {
    BoxKey key;
    FramePtr frame;
    size_t hash;
    int levels;
    Node **next;

    static Node *create(const BoxKey &key, FramePtr frame, size_t hash, int levels) {
        void *memory = std::malloc(sizeof(Node) + sizeof(Node *) * static_cast<size_t>(levels));
        if (!memory) throw std::bad_alloc();
        Node *node = new (memory) Node{key, std::move(frame), hash, levels, nullptr};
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

constexpr qsizetype kUnitsPerOrder = 7;

// 128 bits that order texts like compareKeys by their units offset..offset+6 wherever those
// differ, a missing unit counting as 0; above every integer's order. Equal orders say nothing about
// the units after them.
static IndexableSkipList::SortOrder textOrder(const char16_t *text, qsizetype size, qsizetype offset) {
    auto unit = [&](qsizetype i) -> quint64 { return offset + i < size ? text[offset + i] : 0; };
    return {(quint64(1) << 48) | (unit(0) << 32) | (unit(1) << 16) | unit(2),
            (unit(3) << 48) | (unit(4) << 32) | (unit(5) << 16) | unit(6)};
}

// Integers (below 2^32) by value, then texts by their first seven units. (Sorting a large box
// compares these inline instead of following each node to its text.)
static IndexableSkipList::SortOrder sortOrder(const BoxKey &key) {
    if (key.isInt()) return {static_cast<quint64>(key.toInt()) & 0xFFFFFFFFu, 0};
    const QString &text = key.toString();
    return textOrder(QStringView(text).utf16(), text.size(), 0);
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

IndexableSkipList::Iterator IndexableSkipList::begin() const { return Iterator(m_head->next[0]); }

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

IndexableSkipList::LoadItem IndexableSkipList::prepare(FramePtr frame) {
    const BoxKey key = frame->key;
    const bool deleted = frame->deleted;
    const size_t hash = hashOf(key);
    const int levels = deleted ? 1 : randomLevel() + 1;
    PreparedNode node(Node::create(key, std::move(frame), hash, levels));
    const QString *text = key.isString() ? &node->key.toString() : nullptr;
    const SortOrder order = sortOrder(key);
    return LoadItem{order, order, text ? QStringView(*text).utf16() : nullptr, text ? text->size() : 0, deleted,
                    std::move(node)};
}

FramePtr IndexableSkipList::insert(const BoxKey &key, FramePtr frame) {
    const size_t hash = hashOf(key);
    if (Node *existing = lookUp(key, hash)) return std::exchange(existing->frame, std::move(frame));
    addNode(Node::create(key, std::move(frame), hash, randomLevel() + 1));
    return nullptr;
}

void IndexableSkipList::addNode(Node *fresh) {
    growTable();
    addToTable(fresh);
    ++m_length;
    link(fresh);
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
    FramePtr frame = std::move(target->frame);
    Node::destroy(target);
    --m_length;
    return frame;
}

namespace {

using LoadItem = IndexableSkipList::LoadItem;
using LoadItems = std::vector<LoadItem>;

bool rankBefore(const LoadItem &a, const LoadItem &b) { return a.rank < b.rank; }

// Sorts items[first, last) into key order, stable (the frames of one key stay in file order).
// Their keys agree on the units before `offset` and their ranks tell the seven from `offset` on.
// Where ranks tie, the next seven units of just those keys decide, read once per key and not once
// per comparison: keys with a long common start (numbered names, a common prefix) sort as fast
// as any.
void sortKeys(LoadItems &items, size_t first, size_t last, qsizetype offset) {
    std::stable_sort(items.begin() + first, items.begin() + last, rankBefore);
    for (size_t i = first; i < last;) {
        size_t j = i + 1;
        while (j < last && items[i].rank == items[j].rank) ++j;
        if (j - i > 1 && items[i].text) {
            const qsizetype next = offset + kUnitsPerOrder;
            bool longer = false;
            for (size_t k = i; k < j; ++k) longer = longer || items[k].size > next;
            if (longer) {
                for (size_t k = i; k < j; ++k) items[k].rank = textOrder(items[k].text, items[k].size, next);
                sortKeys(items, i, j, next);
            } else {
                // The same units as far as any of them goes: a proper prefix first.
                std::stable_sort(items.begin() + i, items.begin() + j,
                                 [](const LoadItem &a, const LoadItem &b) { return a.size < b.size; });
            }
        }
        i = j;
    }
}

// Key order from the first units and, where they tie, the text after them.
bool keyBefore(const LoadItem &a, const LoadItem &b) {
    if (a.order != b.order) return a.order < b.order;
    if (!a.text) return false;  // integers: the order holds the whole key
    const qsizetype n = std::min(a.size, b.size);
    for (qsizetype i = kUnitsPerOrder; i < n; ++i) {
        if (a.text[i] != b.text[i]) return a.text[i] < b.text[i];
    }
    return a.size < b.size;
}

bool sameKey(const LoadItem &a, const LoadItem &b) {
    if (a.order != b.order || a.size != b.size) return false;
    return !a.text || std::equal(a.text + std::min(a.size, kUnitsPerOrder), a.text + a.size,
                                 b.text + std::min(b.size, kUnitsPerOrder));
}

}  // namespace

int IndexableSkipList::load(std::vector<LoadItem> items) {
    int superseded = 0;
    if (m_length != 0) {
        // Not a fresh list: one frame after another.
        for (LoadItem &item : items) {
            const FramePtr frame = item.node->frame;
            const bool replaced = item.deleted ? remove(frame->key) != nullptr : insert(frame->key, frame) != nullptr;
            superseded += replaced ? 1 : 0;
        }
        return superseded;
    }
    // The frames of one key stay in file order, so the last of them is the one that counts. A file
    // written in key order (as a compaction writes it) needs no sort.
    if (!std::is_sorted(items.begin(), items.end(), keyBefore)) sortKeys(items, 0, items.size(), 0);
    std::vector<size_t> live;  // the items whose frame stays
    live.reserve(items.size());
    for (size_t first = 0; first < items.size();) {
        size_t last = first;
        while (last + 1 < items.size() && sameKey(items[first], items[last + 1])) ++last;
        // Every value frame of the key but a live last one was superseded (a deletion frame finds
        // nothing to supersede when the key is already gone).
        int values = 0;
        for (size_t i = first; i <= last; ++i) values += items[i].deleted ? 0 : 1;
        superseded += values - (items[last].deleted ? 0 : 1);
        if (!items[last].deleted) live.push_back(last);
        first = last + 1;
    }
    rebuildTable(capacityFor(live.size()));
    Node *tail[kMaxLevels];
    for (int i = 0; i < kMaxLevels; ++i) tail[i] = m_head;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = 0; i < live.size(); ++i) {
        // The nodes and their table slots lie all over memory: ask for them a few nodes ahead.
        if (i + 16 < live.size()) __builtin_prefetch(items[live[i + 16]].node.get());
        if (i + 8 < live.size()) __builtin_prefetch(&m_slots[items[live[i + 8]].node->hash & mask]);
        Node *node = items[live[i]].node.release();
        addToTable(node);
        // The same level rule as one insert after another in key order.
        int top = node->levels - 1;
        if (top >= m_height) top = m_height++;
        node->levels = top + 1;
        for (int level = 0; level <= top; ++level) {
            tail[level]->next[level] = node;
            tail[level] = node;
        }
    }
    m_length = static_cast<qsizetype>(live.size());
    return superseded;
}

void IndexableSkipList::clear() {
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
