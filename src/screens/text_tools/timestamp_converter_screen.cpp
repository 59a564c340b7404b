#include "screens/text_tools/timestamp_converter_screen.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "screens/text_tools/text_tool_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/tool_content_wrap.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

TimestampConverterScreen::TimestampConverterScreen(std::optional<QString> initialText, QWidget *parent)
    : TimestampConverterScreen(std::move(initialText), Clock::system(), parent) {}

TimestampConverterScreen::TimestampConverterScreen(std::optional<QString> initialText, Clock &clock, QWidget *parent)
    : QWidget(parent), m_clock(clock) {
    build(initialText);
}

void TimestampConverterScreen::build(const std::optional<QString> &initialText) {
    setObjectName(QStringLiteral("timestamp-converter"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *layout = nullptr;
    QScrollArea *scroll = text_tools::toolColumn(&layout);

    m_input = new QLineEdit;
    m_input->setObjectName(QStringLiteral("timestamp-input"));
    m_input->setAccessibleName(t->timestampInputLabel());
    QFont big = monospaceFont();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    m_input->setFont(big);
    m_field = new FormField(t->timestampInputLabel(), m_input, t->timestampInputHint());
    layout->addWidget(m_field);

    auto *nowRow = new QHBoxLayout;
    auto *now = new QPushButton(kit::icon(u"schedule"), t->timestampNow());
    now->setObjectName(QStringLiteral("timestamp-now"));
    now->setAccessibleName(t->timestampNow());
    connect(now, &QPushButton::clicked, this, [this] {
        m_input->setText(QString::number(TimestampInfo{m_clock.nowUtc().microsecondsSinceEpoch()}.epochSeconds()));
    });
    nowRow->addWidget(now);
    m_detected = kit::plainLabel({});
    m_detected->setObjectName(QStringLiteral("timestamp-detected"));
    dimLabel(m_detected);
    nowRow->addWidget(m_detected, 1);
    layout->addLayout(nowRow);

    m_results = new QWidget;
    m_rows = new QVBoxLayout(m_results);
    m_rows->setContentsMargins(0, 8, 0, 0);
    m_rows->setSpacing(6);
    layout->addWidget(m_results);

    m_zoneBox = new QWidget;
    m_zoneRow = new QVBoxLayout(m_zoneBox);
    m_zoneRow->setContentsMargins(0, 0, 0, 0);
    auto *zoneLine = new QHBoxLayout;
    zoneLine->addWidget(kit::plainLabel(t->timestampZone()));
    m_zone = new QComboBox;
    m_zone->setObjectName(QStringLiteral("timestamp-zone"));
    m_zone->setAccessibleName(t->timestampZone());
    m_zone->setFont(monospaceFont());
    for (int offset : TimestampConv::offsetChoices()) m_zone->addItem(TimestampConv::offsetLabel(offset), offset);
    zoneLine->addWidget(m_zone, 1);
    m_zoneRow->addLayout(zoneLine);
    layout->addWidget(m_zoneBox);
    layout->addStretch(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolTimestampTitle(), scroll, {}));

    // The first text is the given one, or now in Unix seconds; the offset starts at the device's at
    // that instant when the list has it.
    const QString first = initialText.value_or(
        QString::number(TimestampInfo{m_clock.nowUtc().microsecondsSinceEpoch()}.epochSeconds()));
    m_input->setText(first);
    m_info = TimestampConv::tryParse(first);
    if (m_info) {
        const int local = m_info->localOffset();
        if (TimestampConv::offsetChoices().contains(local)) m_offset = local;
    }
    m_zone->setCurrentIndex(int(TimestampConv::offsetChoices().indexOf(m_offset)));
    connect(m_zone, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_offset = index >= 0 ? m_zone->itemData(index).toInt() : 0;
        rebuild();
    });
    connect(m_input, &QLineEdit::textChanged, this, [this] { onEdited(); });
    rebuild();
}

void TimestampConverterScreen::onEdited() {
    m_edited = true;
    m_info = TimestampConv::tryParse(m_input->text());
    rebuild();
}

void TimestampConverterScreen::addRow(const QString &label, const QString &value, const QString &name, bool prominent) {
    const auto t = AppLocalizations::of();
    auto *row = new QWidget;
    row->setObjectName(name);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *column = new QVBoxLayout;
    auto *caption = kit::plainLabel(label);
    dimLabel(caption);
    column->addWidget(caption);
    QLabel *text = text_tools::monoValue(value, name + QStringLiteral("-value"));
    if (prominent) {
        QFont f = text->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        text->setFont(f);
        QPalette p = text->palette();
        p.setColor(QPalette::WindowText, kit::uiColors().primary);
        text->setPalette(p);
    }
    column->addWidget(text);
    line->addLayout(column, 1);
    auto *copy = new QToolButton;
    copy->setIcon(kit::icon(u"content_copy"));
    copy->setToolTip(t->timestampCopy());
    copy->setAccessibleName(t->timestampCopy() + QLatin1Char(' ') + label);
    connect(copy, &QToolButton::clicked, this,
            [this, value] { text_tools::copyWithMessage(this, value, AppLocalizations::of()->timestampCopied(value)); });
    line->addWidget(copy);
    m_rows->addWidget(row);
}

void TimestampConverterScreen::rebuild() {
    const auto t = AppLocalizations::of();
    m_field->setError(!m_info && m_edited ? t->timestampInvalid() : QString());
    clearLayout(m_rows);
    m_results->setVisible(m_info.has_value());
    m_zoneBox->setVisible(m_info.has_value());
    if (!m_info) {
        m_detected->clear();
        return;
    }
    QString unit;
    switch (m_info->unit) {
    case TimestampUnit::seconds: unit = t->timestampUnitSeconds(); break;
    case TimestampUnit::milliseconds: unit = t->timestampUnitMillis(); break;
    case TimestampUnit::microseconds: unit = t->timestampUnitMicros(); break;
    case TimestampUnit::iso: unit = t->timestampUnitIso(); break;
    }
    m_detected->setText(t->timestampDetected(unit));
    const qint64 instant = m_info->instant;
    const int local = m_info->localOffset();
    addRow(t->timestampIso(), m_info->utcIso(), QStringLiteral("timestamp-iso"), true);
    addRow(t->timestampUtc(), TimestampConv::formatHuman(instant, 0), QStringLiteral("timestamp-utc"));
    addRow(t->timestampLocal(TimestampConv::offsetLabel(local)), TimestampConv::formatHuman(instant, local),
           QStringLiteral("timestamp-local"));
    addRow(t->timestampEpochSeconds(), QString::number(m_info->epochSeconds()), QStringLiteral("timestamp-seconds"));
    addRow(t->timestampEpochMillis(), QString::number(m_info->epochMillis()), QStringLiteral("timestamp-millis"));
    addRow(t->timestampRelative(), TimestampConv::formatRelative(instant, m_clock.nowUtc().microsecondsSinceEpoch()),
           QStringLiteral("timestamp-relative"));
    // The chosen offset's row goes under the zone choice.
    while (m_zoneRow->count() > 1) {
        QLayoutItem *item = m_zoneRow->takeAt(1);
        delete item->widget();
        delete item;
    }
    QVBoxLayout *rows = m_rows;
    m_rows = m_zoneRow;
    addRow(TimestampConv::offsetLabel(m_offset), TimestampConv::isoWithOffset(instant, m_offset),
           QStringLiteral("timestamp-offset"));
    m_rows = rows;
}

}  // namespace qo
