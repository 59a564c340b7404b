#include "screens/network/probe_tool_parts.h"

#include "screens/screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/tool_content_wrap.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qo {

QWidget *probeErrorBox(QLabel **textLabel) {
    const kit::UiColors &c = kit::uiColors();
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("probe-error"));
    box->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    auto *icon = new QLabel;
    icon->setPixmap(kit::icon(u"error").pixmap(18, 18));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *text = kit::plainLabel();
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, c.error);
    text->setPalette(p);
    row->addWidget(text, 1);
    box->setVisible(false);
    *textLabel = text;
    return box;
}

void setProbeError(QWidget *box, QLabel *textLabel, const QString &text) {
    textLabel->setText(text);
    textLabel->setAccessibleName(text);
    box->setVisible(!text.isEmpty());
}

QWidget *probeStat(const QString &label, QLabel **valueLabel) {
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto *name = kit::plainLabel(label);
    QFont small = name->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    name->setFont(small);
    dimLabel(name);
    name->setAlignment(Qt::AlignHCenter);
    auto *value = kit::plainLabel();
    QFont mono = monospaceFont();
    mono.setBold(true);
    value->setFont(mono);
    value->setAlignment(Qt::AlignHCenter);
    value->setAccessibleDescription(label);
    col->addWidget(name);
    col->addWidget(value);
    *valueLabel = value;
    return w;
}

QWidget *probeToolPage(const QString &title, QVBoxLayout **column, const QList<QWidget *> &actions, bool scrolling) {
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    *column = layout;
    QWidget *body = new ToolContentWrap(content);
    if (scrolling) {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(body);
        body = scroll;
    }
    return pageFrame(title, body, actions);
}

}  // namespace qo
