#include "l10n/text_form.h"

namespace qo::l10n {

QString fillPlaceholders(const QString &pattern, std::initializer_list<QStringView> args) {
    QString out;
    out.reserve(pattern.size() + 16);
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c == u'{' && i + 2 < n && pattern.at(i + 2) == u'}') {
            const char16_t d = pattern.at(i + 1).unicode();
            const int digit = d >= u'0' && d <= u'9' ? d - u'0' : -1;
            if (digit >= 0 && digit < int(args.size())) {
                out += *(args.begin() + digit);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString pluralForm(const QString &one, const QString &other, bool hasOneForm, qint64 count) {
    const QString number = QString::number(count);
    return fillPlaceholders(count == 1 && hasOneForm ? one : other, {number});
}

}  // namespace qo::l10n
