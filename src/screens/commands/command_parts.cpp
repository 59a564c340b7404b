#include "screens/commands/command_parts.h"
#include "screens/screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo::commandparts {

QToolButton *iconButton(const QString &name, const QString &icon, const QString &tip) {
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setIcon(kit::icon(icon));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    return b;
}

QWidget *labelled(const QString &label, QWidget *field) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel *l = kit::plainLabel(label, box);
    l->setBuddy(field);
    field->setAccessibleName(label);
    layout->addWidget(l);
    layout->addWidget(field);
    return box;
}

void addEmptyState(QVBoxLayout *list, const QString &iconGlyph, const QString &iconName, const QString &title,
                   const QString &titleName, const QString &hint) {
    const kit::UiColors &c = kit::uiColors();
    list->addStretch(1);
    auto *icon = kit::plainLabel();
    if (!iconName.isEmpty()) icon->setObjectName(iconName);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(kit::icon(iconGlyph, kit::withAlpha(c.onSurfaceDim, 0.5)).pixmap(64, 64));
    list->addWidget(icon);
    QLabel *empty = kit::plainLabel(title);
    empty->setObjectName(titleName);
    empty->setAlignment(Qt::AlignCenter);
    list->addWidget(empty);
    QLabel *hintLabel = kit::plainLabel(hint);
    hintLabel->setWordWrap(true);
    hintLabel->setAlignment(Qt::AlignCenter);
    dimLabel(hintLabel);
    list->addWidget(hintLabel);
    list->addStretch(1);
}

}  // namespace qo::commandparts
