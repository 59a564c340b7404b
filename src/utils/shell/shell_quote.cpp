#include "utils/shell/shell_quote.h"

namespace qo {

QString singleQuote(const QString &text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        if (c == QLatin1Char('\'')) {
            out += QLatin1String("'\\''");
        } else {
            out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

}  // namespace qo
