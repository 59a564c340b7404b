#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

#include <exception>
#include <initializer_list>
#include <type_traits>

namespace qo {

// An argument that a message shows by its plain text form: a text, a whole number, an exception's
// message or any QVariant. Callers hand a failure to a message without turning it into text first.
class TextForm {
public:
    TextForm(const QString &text) : m_text(text) {}
    TextForm(const char *text) : m_text(QString::fromUtf8(text)) {}
    TextForm(const std::exception &error) : m_text(QString::fromUtf8(error.what())) {}
    TextForm(const QVariant &value) : m_text(value.toString()) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    TextForm(T number) : m_text(QString::number(number)) {}

    const QString &text() const { return m_text; }

private:
    QString m_text;
};

namespace l10n {

// Puts the arguments in place of {0}, {1} and {2} in one pass: an argument goes in exactly as it is,
// so braces or placeholders inside it are never read as placeholders of the message. A placeholder
// without an argument stays as written.
QString fillPlaceholders(const QString &pattern, std::initializer_list<QStringView> args);

// The form of a plural message for a count: the one form for exactly 1 when the language has one,
// else the other form; either gets the count in place of {0}.
QString pluralForm(const QString &one, const QString &other, bool hasOneForm, qint64 count);

}  // namespace l10n
}  // namespace qo
