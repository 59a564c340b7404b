#include "utils/tools/hasher.h"

#include <openssl/evp.h>

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qo {
namespace {

const EVP_MD *digestOf(HashAlgo algo) {
    switch (algo) {
    case HashAlgo::md5: return EVP_md5();
    case HashAlgo::sha1: return EVP_sha1();
    case HashAlgo::sha256: return EVP_sha256();
    case HashAlgo::sha512: return EVP_sha512();
    }
    return EVP_sha256();
}

struct Digest {
    explicit Digest(HashAlgo a) : algo(a), ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, digestOf(a), nullptr); }
    ~Digest() { EVP_MD_CTX_free(ctx); }
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;

    void feed(const QByteArray &chunk) {
        if (!chunk.isEmpty()) EVP_DigestUpdate(ctx, chunk.constData(), size_t(chunk.size()));
    }
    QString finish() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, out, &length);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(length)).toHex());
    }

    HashAlgo algo;
    EVP_MD_CTX *ctx;
};

// A checksum candidate: an optional leading backslash (GNU's escaped-name form) and anything from a
// "*" after the first character (the binary-mode marker) are dropped.
std::optional<QString> asHash(QString candidate) {
    candidate = candidate.trimmed();
    if (candidate.startsWith(QLatin1Char('\\'))) candidate.remove(0, 1);
    const qsizetype star = candidate.indexOf(QLatin1Char('*'));
    if (star > 0) candidate.truncate(star);
    if (candidate.isEmpty()) return std::nullopt;
    for (QChar c : candidate) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) return std::nullopt;
    }
    switch (candidate.size()) {
    case 32:
    case 40:
    case 64:
    case 128: return candidate.toLower();
    default: return std::nullopt;
    }
}

// One digest fed from a queue on a thread of its own, so the four run side by side and a file is read
// once; the queue holds a few chunks, so memory stays bounded whatever the file's size.
class Lane {
public:
    explicit Lane(HashAlgo algo) : m_digest(algo), m_thread([this] { run(); }) {}
    ~Lane() {
        close();
        if (m_thread.joinable()) m_thread.join();
    }

    void push(const QByteArray &chunk) {
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [this] { return m_queue.size() < kDepth; });
        m_queue.push_back(chunk);
        m_ready.notify_one();
    }
    void close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_ready.notify_one();
    }
    QString finish() {
        close();
        m_thread.join();
        return m_digest.finish();
    }

private:
    static constexpr size_t kDepth = 4;

    void run() {
        for (;;) {
            QByteArray chunk;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_queue.empty() || m_closed; });
                if (m_queue.empty()) return;
                chunk = std::move(m_queue.front());
                m_queue.pop_front();
                m_space.notify_one();
            }
            m_digest.feed(chunk);
        }
    }

    Digest m_digest;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_space;
    std::deque<QByteArray> m_queue;
    bool m_closed = false;
    std::thread m_thread;
};

}  // namespace

QString hashAlgoLabel(HashAlgo algo) {
    switch (algo) {
    case HashAlgo::md5: return QStringLiteral("MD5");
    case HashAlgo::sha1: return QStringLiteral("SHA-1");
    case HashAlgo::sha256: return QStringLiteral("SHA-256");
    case HashAlgo::sha512: return QStringLiteral("SHA-512");
    }
    return {};
}

QString hashAlgoName(HashAlgo algo) {
    switch (algo) {
    case HashAlgo::md5: return QStringLiteral("md5");
    case HashAlgo::sha1: return QStringLiteral("sha1");
    case HashAlgo::sha256: return QStringLiteral("sha256");
    case HashAlgo::sha512: return QStringLiteral("sha512");
    }
    return {};
}

int hashAlgoHexLength(HashAlgo algo) {
    switch (algo) {
    case HashAlgo::md5: return 32;
    case HashAlgo::sha1: return 40;
    case HashAlgo::sha256: return 64;
    case HashAlgo::sha512: return 128;
    }
    return 0;
}

struct HashStream::Impl {
    std::vector<std::unique_ptr<Digest>> digests;
};

HashStream::HashStream() : m_impl(std::make_unique<Impl>()) {
    for (HashAlgo algo : kHashAlgos) m_impl->digests.push_back(std::make_unique<Digest>(algo));
}
HashStream::~HashStream() = default;

void HashStream::feed(const QByteArray &chunk) {
    for (auto &d : m_impl->digests) d->feed(chunk);
}

HashResults HashStream::finish() {
    HashResults out;
    for (auto &d : m_impl->digests) out[d->algo] = d->finish();
    return out;
}

HashResults Hasher::textAll(const QString &text) { return bytesAll(text.toUtf8()); }

HashResults Hasher::bytesAll(const QByteArray &bytes) {
    HashStream stream;
    stream.feed(bytes);
    return stream.finish();
}

HashResults Hasher::hashStreamAll(const std::function<std::optional<QByteArray>()> &next, const std::atomic_bool *cancel) {
    std::vector<std::unique_ptr<Lane>> lanes;
    for (HashAlgo algo : kHashAlgos) lanes.push_back(std::make_unique<Lane>(algo));
    // On a failure the lanes are closed and joined by their destructors; no results are given.
    for (;;) {
        if (cancel && cancel->load()) throw std::runtime_error("cancelled");
        std::optional<QByteArray> chunk = next();
        if (!chunk) break;
        for (auto &lane : lanes) lane->push(*chunk);
    }
    HashResults out;
    for (size_t i = 0; i < lanes.size(); ++i) out[kHashAlgos[i]] = lanes[i]->finish();
    return out;
}

QCoro::Task<HashResults> Hasher::hashFileAll(QString path, std::shared_ptr<std::atomic_bool> cancel) {
    auto promise = std::make_shared<QPromise<HashResults>>();
    QFuture<HashResults> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path, cancel] {
        try {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
            constexpr qint64 kChunk = 1 << 20;
            promise->addResult(hashStreamAll(
                [&file]() -> std::optional<QByteArray> {
                    QByteArray chunk = file.read(kChunk);
                    if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
                    if (chunk.isEmpty()) return std::nullopt;
                    return chunk;
                },
                cancel.get()));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_return co_await future;
}

std::optional<QString> Hasher::extractHash(const QString &text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &raw : text.split(lineBreak)) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        const qsizetype eq = line.lastIndexOf(QStringLiteral("= "));
        if (eq >= 0) {
            if (auto hash = asHash(line.mid(eq + 2))) return hash;
        }
        for (const QString &piece : line.split(blanks, Qt::SkipEmptyParts)) {
            if (auto hash = asHash(piece)) return hash;
        }
    }
    return std::nullopt;
}

bool Hasher::matches(const QString &a, const QString &b) {
    const auto x = extractHash(a);
    const auto y = extractHash(b);
    return x && y && *x == *y;
}

std::optional<HashAlgo> Hasher::whichMatches(const QString &text, const HashResults &results) {
    const auto wanted = extractHash(text);
    if (!wanted) return std::nullopt;
    for (const auto &[algo, digest] : results) {
        if (digest.toLower() == *wanted) return algo;
    }
    return std::nullopt;
}

}  // namespace qo
