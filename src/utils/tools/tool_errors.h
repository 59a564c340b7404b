#pragma once

// The two failures every tool engine (network utilities, developer tools) throws. A format error is
// input the engine cannot read: a screen shows its own catalogue text for it, or the message where
// the tool says so, and the `try…` twins of the engines return none for exactly this type. An argument
// error is a caller's mistake (a value outside what a function accepts), never the user's text.

#include <QString>

#include <optional>
#include <stdexcept>

namespace qo {

class ToolFormatError : public std::runtime_error {
public:
    // `source` is the refused text (or the part of it at fault), `offset` where in it, when known.
    explicit ToolFormatError(const QString &message, const QString &source = {}, std::optional<qsizetype> offset = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_source(source), m_offset(offset) {}

    const QString &message() const { return m_message; }
    const QString &source() const { return m_source; }
    std::optional<qsizetype> offset() const { return m_offset; }

private:
    QString m_message;
    QString m_source;
    std::optional<qsizetype> m_offset;
};

class ToolArgumentError : public std::invalid_argument {
public:
    // `name` is the argument's name, `invalidValue` its text form.
    ToolArgumentError(const QString &name, const QString &message, const QString &invalidValue = {})
        : std::invalid_argument(message.toStdString()),
          m_name(name),
          m_message(message),
          m_invalidValue(invalidValue) {}

    const QString &name() const { return m_name; }
    const QString &message() const { return m_message; }
    const QString &invalidValue() const { return m_invalidValue; }

private:
    QString m_name;
    QString m_message;
    QString m_invalidValue;
};

}  // namespace qo
