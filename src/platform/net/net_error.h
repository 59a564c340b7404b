#pragma once

#include <QString>

#include <stdexcept>

namespace qo {

// A transport failure with the text that ends up in the session's failure line.
class NetError : public std::runtime_error {
public:
    explicit NetError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

}  // namespace qo
