#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <concepts>
#include <variant>

namespace qo {

// The key of a box entry: an unsigned 32-bit integer or a text of at most 255 bytes of UTF-8.
// Out-of-range values can be built (so that a write can reject them with a LedraError before it
// changes anything); reads of such keys simply find nothing.
class BoxKey {
public:
    BoxKey() : m_key(qint64(0)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) BoxKey(T key) : m_key(static_cast<qint64>(key)) {}
    BoxKey(const QString &key) : m_key(key) {}
    BoxKey(QString &&key) : m_key(std::move(key)) {}
    BoxKey(QStringView key) : m_key(key.toString()) {}
    BoxKey(QLatin1StringView key) : m_key(QString(key)) {}
    BoxKey(const char *utf8) : m_key(QString::fromUtf8(utf8)) {}

    bool isInt() const { return std::holds_alternative<qint64>(m_key); }
    bool isString() const { return !isInt(); }
    // The integer of an integer key, else 0.
    qint64 toInt() const { return isInt() ? std::get<qint64>(m_key) : 0; }
    // The text of a string key, else an empty text.
    const QString &toString() const;
    // The key as it reads in messages: the number or the text.
    QString displayText() const { return isInt() ? QString::number(toInt()) : toString(); }

    // Whether the key can be written and read back: integers 0..4294967295, texts of at most 255
    // bytes of UTF-8.
    bool isStorable() const;

    // Key order of a box: integers by value, every integer before every text, texts by UTF-16 code
    // units (a proper prefix first).
    friend int compareKeys(const BoxKey &a, const BoxKey &b) { return compare(a, b); }
    friend bool operator==(const BoxKey &a, const BoxKey &b) { return a.m_key == b.m_key; }
    friend bool operator<(const BoxKey &a, const BoxKey &b) { return compare(a, b) < 0; }
    friend size_t qHash(const BoxKey &key, size_t seed = 0) {
        return key.isInt() ? ::qHash(key.toInt(), seed) : ::qHash(key.toString(), seed);
    }

private:
    static int compare(const BoxKey &a, const BoxKey &b);
    std::variant<qint64, QString> m_key;
};

}  // namespace qo
