// A pasted cron line: any text either explains or fails with the format error alone, and a line
// that explains can be put into words and rendered field by field; five typed fields build or fail
// the same way.
#include "l10n/app_localizations.h"
#include "utils/tools/cron_describe.h"
#include "utils/tools/crontab.h"
#include "utils/tools/tool_errors.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const auto en = qo::l10n::makeCatalogue(QStringLiteral("en"));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (const auto e = qo::Crontab::tryExplain(text)) {
        if (qo::describeCron(*en, *e).isEmpty()) std::abort();
        for (qo::CronField f : {qo::CronField::minute, qo::CronField::hour, qo::CronField::dayOfMonth,
                                qo::CronField::month, qo::CronField::weekday}) {
            if (!e->part(f) || qo::Crontab::renderValues(*e->part(f)).isEmpty()) std::abort();
        }
    }
    const QStringList pieces = text.split(QLatin1Char('|'));
    if (pieces.size() == 5) qo::Crontab::tryBuild({pieces[0], pieces[1], pieces[2], pieces[3], pieces[4]});
    return 0;
}
