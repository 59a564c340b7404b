#pragma once

#include "boxstore/box_key.h"
#include "boxstore/box_value.h"

#include <QString>

#include <memory>

namespace qo {

// One entry of a box, in memory and on disk. Frames are shared: the key store, pending write
// batches and the file work all hold the same object, so an offset set by an append or a
// compaction reaches every holder.
struct Frame {
    BoxKey key;
    BoxValue value;
    bool deleted = false;
    // Bytes the frame takes on disk; -1 until it was encoded or decoded.
    qint64 length = -1;
    // Position of the frame's first byte in its box file; -1 while it is not written.
    qint64 offset = -1;
    // Write order within the key store, so that clear() knows which frames came before it.
    quint64 sequence = 0;

    static std::shared_ptr<Frame> valueFrame(BoxKey key, BoxValue value);
    static std::shared_ptr<Frame> deletion(BoxKey key);

    // "Frame(key: k, value: v, length: n, offset: o)" or "Frame.deleted(key: k, length: n)".
    QString toString() const;

    // Key, value, length and the deletion flag (not the offset).
    friend bool operator==(const Frame &a, const Frame &b) {
        return a.key == b.key && a.value == b.value && a.length == b.length && a.deleted == b.deleted;
    }
};

using FramePtr = std::shared_ptr<Frame>;

}  // namespace qo
