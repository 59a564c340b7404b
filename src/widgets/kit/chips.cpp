#include "widgets/kit/chips.h"

#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

namespace qo::kit {

ChipRow::ChipRow(Mode mode, QWidget *parent) : QWidget(parent), m_mode(mode), m_layout(new QHBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    m_layout->addStretch(1);
    applyColours();
    connect(&themeNotifier(), &ThemeNotifier::themeChanged, this, &ChipRow::applyColours);
    if (mode == Mode::single) {
        m_group = new QButtonGroup(this);
        m_group->setExclusive(true);
    }
}

void ChipRow::applyColours() {
    // Chips are pills; a chip that is on is tinted with the accent so it reads as chosen in dark
    // themes too, where Fusion's sunken fill hardly shows.
    const UiColors &c = uiColors();
    setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: 1px solid %1; border-radius: 14px;"
                                 " padding: 4px 12px; }"
                                 "QToolButton:hover { background: %2; }"
                                 "QToolButton:checked { background: %3; border-color: %4; color: %5; }"
                                 "QToolButton:focus { border-color: %4; }")
                      .arg(c.divider.name(QColor::HexArgb), withAlpha(c.onSurface, 0.06).name(QColor::HexArgb),
                           withAlpha(c.primary, 0.22).name(QColor::HexArgb), c.primary.name(QColor::HexArgb),
                           c.onSurface.name(QColor::HexArgb)));
}


QToolButton *ChipRow::addChip(const QString &id, const QString &label, const QString &iconName) {
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("chip-") + id);
    button->setText(label);
    button->setAccessibleName(label);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    if (!iconName.isEmpty()) {
        button->setIcon(icon(iconName));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    if (m_group) m_group->addButton(button);
    m_layout->insertWidget(m_layout->count() - 1, button);
    m_ids << id;
    m_chips << button;
    connect(button, &QToolButton::toggled, this, [this, id](bool checked) {
        // A segmented choice reports the chip that came on; the one that went off is implied.
        if (m_mode == Mode::single && !checked) return;
        Q_EMIT changed(id, checked);
    });
    return button;
}

QToolButton *ChipRow::chip(const QString &id) const {
    const qsizetype at = m_ids.indexOf(id);
    return at < 0 ? nullptr : m_chips.at(at);
}

void ChipRow::setChecked(const QString &id, bool checked) {
    QToolButton *button = chip(id);
    if (!button) return;
    const QSignalBlocker block(button);
    if (m_group && !checked && button->isChecked()) {
        // An exclusive group cannot uncheck its last button directly.
        m_group->setExclusive(false);
        button->setChecked(false);
        m_group->setExclusive(true);
        return;
    }
    button->setChecked(checked);
}

bool ChipRow::isChecked(const QString &id) const {
    const QToolButton *button = chip(id);
    return button && button->isChecked();
}

QStringList ChipRow::checkedIds() const {
    QStringList out;
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        if (m_chips.at(i)->isChecked()) out << m_ids.at(i);
    }
    return out;
}

}  // namespace qo::kit
