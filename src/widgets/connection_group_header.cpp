#include "widgets/connection_group_header.h"

#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace qo {

QString ConnectionGroupHeader::keyFor(const QString &groupKey) {
    return QStringLiteral("connection-group-header-") + groupKey;
}

QString ConnectionGroupHeader::text() const { return QStringLiteral("%1 (%2)").arg(label).arg(count); }

int ConnectionGroupHeader::height() const { return compact ? 30 : 40; }

void ConnectionGroupHeader::paint(QPainter *painter, const QRect &rect) const {
    const int chevron = compact ? 18 : 20;
    const int folder = compact ? 14 : 16;
    const int above = compact ? 6 : 12;
    const QRect row = rect.adjusted(4, above, -8, 0);
    const QColor colour = kit::uiColors().onSurfaceDim;
    painter->save();
    int x = row.left();
    const auto centredY = [&](int size) { return row.top() + (row.height() - size) / 2; };
    kit::icon(collapsed ? QStringLiteral("chevron_right") : QStringLiteral("expand_more"), colour)
        .paint(painter, QRect(x, centredY(chevron), chevron, chevron));
    x += chevron + 4;
    kit::icon(QStringLiteral("folder_open"), colour).paint(painter, QRect(x, centredY(folder), folder, folder));
    x += folder + 6;
    QFont font = QApplication::font();
    if (compact) font.setPointSizeF(font.pointSizeF() * 0.9);
    font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(colour);
    const QRect textRect(x, row.top(), row.right() - x, row.height());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(font).elidedText(text(), Qt::ElideRight, textRect.width()));
    painter->restore();
}

}  // namespace qo
