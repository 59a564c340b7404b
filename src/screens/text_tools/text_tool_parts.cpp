#include "screens/text_tools/text_tool_parts.h"

#include "screens/screen_parts.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"
#include "widgets/tool_content_wrap.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace qo::text_tools {

void copyWithMessage(QWidget *screen, const QString &text, const QString &message) {
    QGuiApplication::clipboard()->setText(text);
    kit::Toast::show(screen, message, {}, std::chrono::seconds(1));
}

QLabel *monoValue(const QString &text, const QString &name) {
    auto *label = kit::plainLabel(text);
    if (!name.isEmpty()) label->setObjectName(name);
    label->setFont(monospaceFont());
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QString digestForDisplay(const QString &digest) {
    QStringList lines;
    for (qsizetype i = 0; i < digest.size(); i += 64) lines << digest.mid(i, 64);
    return lines.join(QLatin1Char('\n'));
}

QScrollArea *toolColumn(QVBoxLayout **column) {
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 16, 20, 24);
    layout->setSpacing(8);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new ToolContentWrap(body));
    *column = layout;
    return scroll;
}

QWidget *codeCard(const QString &name, const QString &title, const QString &text, const QString &copyTip,
                  std::function<void()> onCopy) {
    auto *card = new QFrame;
    card->setObjectName(name + QStringLiteral("-card"));
    card->setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 8, 10);
    auto *head = new QHBoxLayout;
    head->addWidget(sectionLabel(title), 1);
    auto *copy = new QToolButton;
    copy->setObjectName(name + QStringLiteral("-copy"));
    copy->setIcon(kit::icon(u"content_copy"));
    copy->setToolTip(copyTip);
    copy->setAccessibleName(copyTip + QLatin1Char(' ') + title);
    QObject::connect(copy, &QToolButton::clicked, card, [onCopy = std::move(onCopy)] { onCopy(); });
    head->addWidget(copy);
    column->addLayout(head);
    auto *value = monoValue(text, name);
    value->setWordWrap(false);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(value);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(value->sizeHint().height() + 20);
    column->addWidget(scroll);
    return card;
}

QPlainTextEdit *codeInput(const QString &name, int minLines, int maxLines) {
    auto *input = new QPlainTextEdit;
    input->setObjectName(name);
    input->setFont(monospaceFont());
    input->setTabChangesFocus(true);
    const int line = QFontMetrics(monospaceFont()).lineSpacing();
    input->setMinimumHeight(line * minLines + 14);
    input->setMaximumHeight(line * maxLines + 14);
    return input;
}

}  // namespace qo::text_tools
