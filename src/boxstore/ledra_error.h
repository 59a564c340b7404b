#pragma once

#include <QString>

#include <stdexcept>

namespace qo {

// Base of every failure the box store reports; message() is the text without a prefix.
class BoxStoreException : public std::runtime_error {
public:
    explicit BoxStoreException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The engine's own error (closed box, unknown type id, bad key, ...).
class LedraError : public BoxStoreException {
public:
    using BoxStoreException::BoxStoreException;
    QString toString() const { return QStringLiteral("LedraError: ") + message(); }
};

// A box file holding a frame whose checksum is right but which does not decode (an unknown type id,
// a bad text): the box does not open, and its file stays as it is.
class BoxDamagedError : public LedraError {
public:
    using LedraError::LedraError;
};

// A read that needs more bytes than remain: "Not enough bytes available.".
class BoxRangeError : public BoxStoreException {
public:
    using BoxStoreException::BoxStoreException;
};

// Bytes that do not decode: malformed UTF-8, a number that is not finite, a date out of range.
class BoxFormatError : public BoxStoreException {
public:
    using BoxStoreException::BoxStoreException;
};

// A failure of the file system (lock held elsewhere, disk full, ...), with the path and errno.
class BoxFileError : public BoxStoreException {
public:
    BoxFileError(const QString &operation, const QString &path, int errorNumber);
    const QString &path() const { return m_path; }
    int errorNumber() const { return m_errno; }

private:
    QString m_path;
    int m_errno = 0;
};

}  // namespace qo
