#pragma once

// MD5, SHA-1, SHA-256 and SHA-512 of a text or a stream of bytes, and reading a checksum out of
// whatever people paste or a server prints (a bare hex word, GNU "hash  name" and BSD
// "SHA256 (name) = hash" lines). Digests are lower-case hex.
//
//   HashResults all = Hasher::textAll(u"abc"_s);
//   Hasher::whichMatches(u"BA7816BF…  notes.txt"_s, all);      // HashAlgo::sha256
//
// A file is hashed off the UI thread in one pass, the four digests side by side on threads of
// their own: `hashFileAll` gives the results, or fails with the read error's text.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

enum class HashAlgo { md5, sha1, sha256, sha512 };

inline constexpr HashAlgo kHashAlgos[] = {HashAlgo::md5, HashAlgo::sha1, HashAlgo::sha256, HashAlgo::sha512};

QString hashAlgoLabel(HashAlgo algo);   // "MD5", "SHA-1", "SHA-256", "SHA-512"
QString hashAlgoName(HashAlgo algo);    // "md5", "sha1", "sha256", "sha512"
int hashAlgoHexLength(HashAlgo algo);   // 32, 40, 64, 128

// Digests by algorithm, in declaration order.
using HashResults = std::map<HashAlgo, QString>;

// The four digests fed chunk by chunk.
class HashStream {
public:
    HashStream();
    ~HashStream();
    HashStream(const HashStream &) = delete;
    HashStream &operator=(const HashStream &) = delete;

    void feed(const QByteArray &chunk);
    HashResults finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class Hasher {
public:
    static HashResults textAll(const QString &text);
    static HashResults bytesAll(const QByteArray &bytes);

    // Reads chunks from `next` (none ends the stream; a throw fails it) and feeds each to the four
    // digests, each on a thread of its own, holding a few chunks at most. `cancel` set stops the
    // reading and fails with std::runtime_error("cancelled").
    static HashResults hashStreamAll(const std::function<std::optional<QByteArray>()> &next,
                                     const std::atomic_bool *cancel = nullptr);

    // The file at `path` hashed by hashStreamAll on a worker thread; the task resumes on the UI
    // thread. Fails with std::runtime_error carrying the read error's text.
    static QCoro::Task<HashResults> hashFileAll(QString path, std::shared_ptr<std::atomic_bool> cancel = {});

    static std::optional<QString> extractHash(const QString &text);
    static bool matches(const QString &a, const QString &b);
    static std::optional<HashAlgo> whichMatches(const QString &text, const HashResults &results);
};

}  // namespace qo
