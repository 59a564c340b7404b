#include "boxstore/binary_reader_impl.h"

#include "boxstore/binary_writer_impl.h"
#include "boxstore/crc32.h"
#include "boxstore/keystore.h"
#include "boxstore/ledra_error.h"
#include "boxstore/ledra_list_impl.h"
#include "boxstore/type_registry_impl.h"
#include "boxstore/utf8.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

namespace qo {

namespace {

constexpr qsizetype kMaxSharedTextLength = 32;

struct DepthGuard {
    explicit DepthGuard(int &depth) : m_depth(depth) {
        if (++m_depth > BinaryWriterImpl::kMaxNesting) {
            --m_depth;
            throw BoxFormatError(QStringLiteral("A stored value is nested more than %1 levels deep.")
                                     .arg(BinaryWriterImpl::kMaxNesting));
        }
    }
    ~DepthGuard() { --m_depth; }
    int &m_depth;
};

// A list of `count` elements, each read by `readOne`.
template <typename List, typename ReadOne>
List readElements(qsizetype count, ReadOne readOne) {
    List list;
    list.reserve(count);
    for (qsizetype i = 0; i < count; ++i) list.append(readOne());
    return list;
}

}  // namespace

BinaryReaderImpl::BinaryReaderImpl(QByteArrayView bytes, const TypeRegistryImpl &registry)
    : m_data(bytes.data()), m_size(bytes.size()), m_limit(bytes.size()), m_registry(registry) {}

const char *BinaryReaderImpl::take(qsizetype bytes) {
    if (bytes < 0 || bytes > m_limit - m_position) throw BoxRangeError(QStringLiteral("Not enough bytes available."));
    const char *p = m_data + m_position;
    m_position += bytes;
    return p;
}

quint8 BinaryReaderImpl::readByte() { return static_cast<quint8>(*take(1)); }

quint32 BinaryReaderImpl::readUint32() { return qFromLittleEndian<quint32>(take(4)); }

double BinaryReaderImpl::readDouble() {
    const quint64 bits = qFromLittleEndian<quint64>(take(8));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

qint64 BinaryReaderImpl::readInt() {
    const double d = readDouble();
    if (!std::isfinite(d)) {
        throw BoxFormatError(QStringLiteral("Cannot read %1 as an integer.").arg(QString::number(d)));
    }
    // Doubles beyond the 64-bit range give the nearest integer the type holds.
    if (d >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

bool BinaryReaderImpl::readBool() { return readByte() != 0; }

qsizetype BinaryReaderImpl::readCount(std::optional<qsizetype> given, qsizetype minBytesEach) {
    const qsizetype count = given ? *given : static_cast<qsizetype>(readUint32());
    // A count the remaining bytes cannot hold would only fail later, after a huge allocation.
    if (minBytesEach > 0 && count > availableBytes() / minBytesEach) {
        throw BoxRangeError(QStringLiteral("Not enough bytes available."));
    }
    return count;
}

QString BinaryReaderImpl::decode(const char *data, qsizetype size) {
    auto text = utf8::decodeStrict(data, size);
    if (!text) throw BoxFormatError(QStringLiteral("A stored text is not valid UTF-8."));
    return *std::move(text);
}

QString BinaryReaderImpl::readString(std::optional<qsizetype> byteCount) {
    const qsizetype n = byteCount ? *byteCount : static_cast<qsizetype>(readUint32());
    const char *p = take(n);
    return decode(p, n);
}

QByteArray BinaryReaderImpl::readByteList(std::optional<qsizetype> length) {
    const qsizetype n = readCount(length, 1);
    const char *p = take(n);
    return QByteArray(p, n);
}

QList<qint64> BinaryReaderImpl::readIntList(std::optional<qsizetype> length) {
    return readElements<QList<qint64>>(readCount(length, 8), [this] { return readInt(); });
}

QList<double> BinaryReaderImpl::readDoubleList(std::optional<qsizetype> length) {
    return readElements<QList<double>>(readCount(length, 8), [this] { return readDouble(); });
}

QList<bool> BinaryReaderImpl::readBoolList(std::optional<qsizetype> length) {
    return readElements<QList<bool>>(readCount(length, 1), [this] { return readBool(); });
}

QStringList BinaryReaderImpl::readStringList(std::optional<qsizetype> length) {
    return readElements<QStringList>(readCount(length, 4), [this] { return readString(); });
}

QList<BoxValue> BinaryReaderImpl::readList(std::optional<qsizetype> length) {
    DepthGuard guard(m_depth);
    return readElements<QList<BoxValue>>(readCount(length, 1), [this] { return read(); });
}

BoxValue BinaryReaderImpl::readSharedText(qsizetype slot) {
    if (availableBytes() >= 5 && static_cast<quint8>(m_data[m_position]) == 4) {
        const qsizetype n = qFromLittleEndian<quint32>(m_data + m_position + 1);
        if (n <= kMaxSharedTextLength && n <= availableBytes() - 5) {
            const QByteArrayView bytes(m_data + m_position + 5, n);
            SharedText &shared = m_sharedTexts[static_cast<size_t>(slot)];
            m_position += 5 + n;
            if (n > 0 && shared.bytes.size() == n &&
                std::memcmp(shared.bytes.data(), bytes.data(), static_cast<size_t>(n)) == 0) {
                return shared.text;
            }
            shared.text = decode(bytes.data(), n);
            shared.bytes = bytes;
            return shared.text;
        }
    }
    return read();
}

BoxMap BinaryReaderImpl::readMap(std::optional<qsizetype> length) {
    DepthGuard guard(m_depth);
    const qsizetype n = readCount(length, 2);
    BoxMap map;
    map.reserve(n);
    // Only the maps of records themselves (not maps nested in them) share texts.
    const bool share = m_depth == 1;
    for (qsizetype i = 0; i < n; ++i) {
        const bool shareHere = share && 2 * i + 1 < kSharedSlots;
        BoxValue key = shareHere ? readSharedText(2 * i) : read();
        BoxValue value = shareHere ? readSharedText(2 * i + 1) : read();
        map.insert(std::move(key), std::move(value));
    }
    return map;
}

LedraListImpl BinaryReaderImpl::readLedraList(std::optional<qsizetype> length) {
    const qsizetype n = readCount(length, 2);
    const qsizetype nameLength = readByte();
    const char *p = take(nameLength);
    const QString name = QString::fromLatin1(p, nameLength);
    return LedraListImpl(name, readElements<QList<BoxKey>>(n, [this] { return readKey(); }));
}

BoxKey BinaryReaderImpl::readKey() {
    const quint8 type = readByte();
    if (type == 0) return BoxKey(static_cast<qint64>(readUint32()));
    if (type == 1) {
        const qsizetype n = readByte();
        return BoxKey(readString(n));
    }
    throw LedraError(QStringLiteral("Unsupported key type. Frame might be corrupted."));
}

BoxValue BinaryReaderImpl::read(std::optional<int> typeId) {
    const int type = typeId ? *typeId : readByte();
    switch (type) {
        case 0:
            return BoxValue();
        case 1:
            return BoxValue(readInt());
        case 2:
            return BoxValue(readDouble());
        case 3:
            return BoxValue(readBool());
        case 4:
            return BoxValue(readString());
        case 5:
            return BoxValue(readByteList());
        case 6:
            return BoxValue(readIntList());
        case 7:
            return BoxValue(readDoubleList());
        case 8:
            return BoxValue(readBoolList());
        case 9:
            return BoxValue(readStringList());
        case 10:
            return BoxValue(readList());
        case 11:
            return BoxValue(readMap());
        case 12:
            return BoxValue(readLedraList());
        default:
            break;
    }
    const ResolvedAdapter *resolved = m_registry.findAdapterForTypeId(type);
    if (!resolved) {
        throw LedraError(
            QStringLiteral("Cannot read, unknown typeId: %1. Did you forget to register an adapter?").arg(type));
    }
    return resolved->adapter->read(*this);
}

FramePtr BinaryReaderImpl::readFrame(qint64 offset) {
    const qsizetype start = m_position;
    if (availableBytes() < 4) return nullptr;
    const qsizetype length = qFromLittleEndian<quint32>(m_data + start);
    if (length < 8 || availableBytes() - 4 < length - 4) return nullptr;
    const quint32 stored = qFromLittleEndian<quint32>(m_data + start + length - 4);
    if (Crc32::compute(m_data, start, length - 4) != stored) return nullptr;

    m_position = start + 4;
    limitAvailableBytes(length - 8);
    auto frame = std::make_shared<Frame>();
    frame->key = readKey();
    if (availableBytes() == 0) {
        frame->deleted = true;
    } else {
        frame->value = read();
    }
    frame->length = length;
    frame->offset = offset;
    m_position = m_limit;  // value bytes left unread are skipped
    resetLimit();
    m_position += 4;
    return frame;
}

namespace FrameHelper {

namespace {

// Files below this size are read on the calling thread alone.
constexpr qsizetype kParallelFrom = 2 * 1024 * 1024;
constexpr size_t kFramesPerRun = 2000;
// Decoding is bound by allocating and first touching the memory of the values: up to eight
// workers still shorten it (100,000 journal entries open in about 85 ms with eight, 115 with four).
constexpr unsigned kMaxWorkers = 8;

// What a worker made of one run of frames: the good frames, and where and why it stopped.
struct DecodedRun {
    size_t from = 0, to = 0;
    std::vector<IndexableSkipList::LoadItem> frames;
    qsizetype untrustworthy = -1;  // index of the first frame that is not a trustworthy frame
    std::exception_ptr error;      // the decoder's failure on the frame after the good ones
    std::atomic<bool> done{false};
};

void decodeRun(QByteArrayView bytes, const TypeRegistryImpl &registry, const std::vector<qsizetype> &starts,
               DecodedRun &run) {
    BinaryReaderImpl reader(bytes, registry);
    run.frames.reserve(run.to - run.from);
    try {
        for (size_t i = run.from; i < run.to; ++i) {
            reader.setPosition(starts[i]);
            FramePtr frame = reader.readFrame(starts[i]);
            if (!frame) {
                run.untrustworthy = static_cast<qsizetype>(i);
                return;
            }
            run.frames.push_back(IndexableSkipList::prepare(std::move(frame)));
        }
    } catch (...) {
        run.error = std::current_exception();
    }
}

// glibc grows the heap of a secondary thread one page (one mprotect) at a time, and every
// mprotect stalls the page faults of the other threads. Taking the memory a worker is about to
// fill in large steps up front, and handing it back to the same heap, avoids that.
void growThreadHeap(size_t bytes) {
    constexpr size_t kStep = 60000;  // below the size that malloc serves with mmap
    std::vector<void *> blocks;
    blocks.reserve(bytes / kStep + 1);
    for (size_t got = 0; got < bytes; got += kStep) blocks.push_back(std::malloc(kStep));
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
}

}  // namespace

qint64 framesFromBytes(QByteArrayView bytes, Keystore &keystore, const TypeRegistryImpl &registry) {
    std::vector<IndexableSkipList::LoadItem> items;
    if (bytes.size() < kParallelFrom) {
        BinaryReaderImpl reader(bytes, registry);
        while (reader.usedBytes() < bytes.size()) {
            const qint64 offset = reader.usedBytes();
            FramePtr frame = reader.readFrame(offset);
            if (!frame) {
                keystore.load(std::move(items));
                return offset;
            }
            items.push_back(IndexableSkipList::prepare(std::move(frame)));
        }
        keystore.load(std::move(items));
        return -1;
    }

    // A large file: find the frames by their length fields first (cheap), let a few workers
    // decode runs of them while this thread takes the finished runs in file order. The outcome
    // is that of reading one frame after another: the good frames up to the first untrustworthy
    // one, or the decoder's error when a frame before that fails to decode.
    std::vector<qsizetype> starts;
    qsizetype end = 0;
    while (bytes.size() - end >= 8) {
        const qsizetype length = qFromLittleEndian<quint32>(bytes.data() + end);
        if (length < 8 || length > bytes.size() - end) break;
        starts.push_back(end);
        end += length;
    }
    const size_t count = starts.size();
    std::vector<DecodedRun> runs((count + kFramesPerRun - 1) / kFramesPerRun);
    for (size_t r = 0; r < runs.size(); ++r) {
        runs[r].from = r * kFramesPerRun;
        runs[r].to = std::min(count, (r + 1) * kFramesPerRun);
    }
    std::atomic<size_t> nextRun{0};
    std::atomic<bool> stop{false};
    const unsigned workers = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kMaxWorkers);
    std::vector<std::jthread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            growThreadHeap(static_cast<size_t>(end) * 5 / workers);
            for (size_t r; !stop && (r = nextRun++) < runs.size();) {
                decodeRun(bytes, registry, starts, runs[r]);
                runs[r].done = true;
                runs[r].done.notify_one();
            }
        });
    }
    struct StopWorkers {
        std::atomic<bool> &stop;
        std::vector<std::jthread> &threads;
        ~StopWorkers() {
            stop = true;
            threads.clear();  // joins
        }
    } stopWorkers{stop, threads};

    items.reserve(count);
    for (DecodedRun &run : runs) {
        run.done.wait(false);
        std::move(run.frames.begin(), run.frames.end(), std::back_inserter(items));
        std::vector<IndexableSkipList::LoadItem>().swap(run.frames);
        if (run.untrustworthy >= 0) {
            keystore.load(std::move(items));
            return starts[static_cast<size_t>(run.untrustworthy)];
        }
        if (run.error) std::rethrow_exception(run.error);
    }
    keystore.load(std::move(items));
    return end == bytes.size() ? -1 : end;
}

}  // namespace FrameHelper

}  // namespace qo
