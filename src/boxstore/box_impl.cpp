#include "boxstore/box_impl.h"

#include "boxstore/binary_writer_impl.h"
#include "boxstore/keystore.h"
#include "boxstore/ledra_error.h"
#include "boxstore/ledra_impl.h"
#include "boxstore/storage_backend_vm.h"
#include "boxstore/utf8.h"
#include "core/log.h"

namespace qo {

namespace {

// A text key with a lone surrogate is stored with U+FFFD in its place; use that form in memory too,
// so that the key finds the same entry before and after the box is opened again. (`fixed` holds
// the repaired key when one is needed.)
const BoxKey &normalised(const BoxKey &key, std::optional<BoxKey> &fixed) {
    if (key.isInt() || QStringView(key.toString()).isValidUtf16()) return key;
    return fixed.emplace(utf8::withoutLoneSurrogates(key.toString()));
}

BoxKey normalised(const BoxKey &key) {
    std::optional<BoxKey> fixed;
    return normalised(key, fixed);
}

}  // namespace

BoxImpl::BoxImpl(QString name, LedraImpl *engine, std::shared_ptr<StorageBackendVm> backend,
                 std::unique_ptr<Keystore> keystore)
    : m_name(std::move(name)), m_engine(engine), m_backend(std::move(backend)), m_keystore(std::move(keystore)) {}

BoxImpl::~BoxImpl() = default;

void BoxImpl::checkOpen() const {
    if (!m_open) throw LedraError(QStringLiteral("Box has already been closed."));
}

BoxValue BoxImpl::get(const BoxKey &key) const { return get(key, BoxValue()); }

BoxValue BoxImpl::get(const BoxKey &key, const BoxValue &defaultValue) const {
    checkOpen();
    std::optional<BoxKey> fixed;
    const Frame *frame = m_keystore->get(normalised(key, fixed));
    return frame ? frame->value : defaultValue;
}

bool BoxImpl::containsKey(const BoxKey &key) const {
    checkOpen();
    std::optional<BoxKey> fixed;
    return m_keystore->containsKey(normalised(key, fixed));
}

QList<BoxKey> BoxImpl::keys() const {
    checkOpen();
    return m_keystore->getKeys();
}

QList<BoxValue> BoxImpl::values() const {
    checkOpen();
    return m_keystore->getValues();
}

qsizetype BoxImpl::length() const {
    checkOpen();
    return m_keystore->length();
}

int BoxImpl::deletedEntries() const { return m_keystore->deletedEntries(); }

bool BoxImpl::isIdle() const { return m_backend->queue().isIdle(); }

QCoro::Task<void> BoxImpl::put(BoxKey key, BoxValue value) {
    BoxEntries entries;
    entries.append({std::move(key), std::move(value)});
    return putAll(std::move(entries));
}

QCoro::Task<void> BoxImpl::putAll(BoxEntries entries) { return writeFrames(std::move(entries), {}); }

QCoro::Task<void> BoxImpl::deleteKey(BoxKey key) { return deleteAll({std::move(key)}); }

QCoro::Task<void> BoxImpl::deleteAll(QList<BoxKey> keys) { return writeFrames({}, std::move(keys)); }

QCoro::Task<void> BoxImpl::writeFrames(BoxEntries values, QList<BoxKey> deletions) {
    auto self = shared_from_this();
    checkOpen();
    QList<FramePtr> frames;
    frames.reserve(values.size() + deletions.size());
    for (auto &[key, value] : values) frames.append(Frame::valueFrame(normalised(key), std::move(value)));
    for (const BoxKey &key : deletions) {
        const BoxKey k = normalised(key);
        if (m_keystore->containsKey(k)) frames.append(Frame::deletion(k));
    }
    if (frames.isEmpty()) co_return;

    // Encoding first: a key or value that cannot be stored fails here, before memory changes.
    BinaryWriterImpl writer(m_engine->registry());
    for (const FramePtr &frame : frames) frame->length = writer.writeFrame(*frame);
    if (!m_keystore->beginTransaction(frames)) co_return;

    // (Awaited objects are built in statements of their own: g++ 12 destroys temporaries of a
    // co_await expression twice.)
    auto append = [self, bytes = writer.takeBytes(), frames] {
        try {
            self->m_backend->appendNow(bytes, frames);
        } catch (...) {
            self->m_keystore->cancelTransaction();
            throw;
        }
        self->m_keystore->commitTransaction();
    };
    auto appended = m_backend->queue().enqueue(std::move(append));
    co_await appended;
    // The write is stored now. A compaction that fails after it (a full disk) leaves the box file as
    // it was: that is no failure of this write.
    try {
        auto compaction = performCompactionIfNeeded();
        co_await compaction;
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("boxstore"),
                 QStringLiteral("compaction of %1 failed: %2").arg(m_name, QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> BoxImpl::performCompactionIfNeeded() {
    if (defaultCompactionStrategy(m_keystore->length(), m_keystore->deletedEntries())) {
        auto compaction = compact();
        co_await compaction;
    }
}

QCoro::Task<void> BoxImpl::compact() {
    auto self = shared_from_this();
    checkOpen();
    if (m_keystore->deletedEntries() == 0) co_return;
    auto compacted = m_backend->compact(*m_keystore);
    co_await compacted;
    m_keystore->resetDeletedEntries();
}

QCoro::Task<int> BoxImpl::clear() {
    auto self = shared_from_this();
    checkOpen();
    // Entries written after this call survive the clear, even while it waits for earlier writes.
    const quint64 sequence = m_keystore->nextSequence();
    auto removed = std::make_shared<int>(0);
    auto truncate = [self, sequence, removed] {
        self->m_backend->clearNow();
        *removed = self->m_keystore->clearBefore(sequence);
    };
    auto truncated = m_backend->queue().enqueue(std::move(truncate));
    co_await truncated;
    co_return *removed;
}

QCoro::Task<void> BoxImpl::close() {
    auto self = shared_from_this();
    if (!m_open) co_return;
    m_open = false;
    m_engine->unregisterBox(m_name);
    auto closed = m_backend->queue().enqueue([self] { self->m_backend->closeNow(); });
    co_await closed;
}

}  // namespace qo
