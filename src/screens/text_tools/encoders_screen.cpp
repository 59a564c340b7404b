#include "screens/text_tools/encoders_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "screens/text_tools/text_tool_parts.h"
#include "utils/tools/encoders.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

EncodersScreen::EncodersScreen(std::optional<QString> initialText, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("encoders"));
    const auto t = AppLocalizations::of();
    m_url.isUrl = true;
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("encoders-tabs"));
    m_tabs->addTab(buildTab(m_base64, initialText.value_or(QString())), t->encodersTabBase64());
    m_tabs->addTab(buildTab(m_url, initialText.value_or(QString())), t->encodersTabUrl());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolEncodersTitle(), m_tabs, {}));
}

QWidget *EncodersScreen::buildTab(Tab &tab, const QString &initial) {
    const auto t = AppLocalizations::of();
    const QString prefix = tab.isUrl ? QStringLiteral("encoders-url") : QStringLiteral("encoders-base64");
    QVBoxLayout *layout = nullptr;
    QScrollArea *scroll = text_tools::toolColumn(&layout);

    tab.direction = new kit::ChipRow(kit::ChipRow::Mode::single);
    tab.direction->setObjectName(prefix + QStringLiteral("-direction"));
    tab.direction->addChip(QStringLiteral("encode"), t->encodersDirectionEncode(), QStringLiteral("lock"));
    tab.direction->addChip(QStringLiteral("decode"), t->encodersDirectionDecode(), QStringLiteral("lock_open"));
    tab.direction->setChecked(QStringLiteral("encode"), true);
    connect(tab.direction, &kit::ChipRow::changed, this, [this, &tab](const QString &id, bool checked) {
        if (checked) setDecode(tab, id == QLatin1String("decode"));
    });
    layout->addWidget(tab.direction);

    if (tab.isUrl) {
        tab.scope = new kit::ChipRow(kit::ChipRow::Mode::single);
        tab.scope->setObjectName(prefix + QStringLiteral("-scope"));
        tab.scope->addChip(QStringLiteral("component"), t->encodersUrlScopeComponent());
        tab.scope->addChip(QStringLiteral("full"), t->encodersUrlScopeFull());
        tab.scope->setChecked(QStringLiteral("component"), true);
        layout->addWidget(tab.scope);
        tab.scopeHint = kit::plainLabel(t->encodersUrlScopeComponentHint());
        tab.scopeHint->setWordWrap(true);
        dimLabel(tab.scopeHint);
        layout->addWidget(tab.scopeHint);
        connect(tab.scope, &kit::ChipRow::changed, this, [this, &tab](const QString &id, bool checked) {
            if (!checked) return;
            tab.wholeUrl = id == QLatin1String("full");
            const auto t = AppLocalizations::of();
            tab.scopeHint->setText(tab.wholeUrl ? t->encodersUrlScopeFullHint() : t->encodersUrlScopeComponentHint());
            convert(tab);
        });
    } else {
        tab.urlSafeBox = new QWidget;
        auto *box = new QVBoxLayout(tab.urlSafeBox);
        box->setContentsMargins(0, 0, 0, 0);
        tab.urlSafeSwitch = switchRow(box, t->encodersUrlSafeLabel(), t->encodersUrlSafeHint());
        tab.urlSafeSwitch->setObjectName(prefix + QStringLiteral("-urlsafe"));
        connect(tab.urlSafeSwitch, &QCheckBox::toggled, this, [this, &tab](bool on) {
            tab.urlSafe = on;
            convert(tab);
        });
        layout->addWidget(tab.urlSafeBox);
    }

    tab.input = text_tools::codeInput(prefix + QStringLiteral("-input"), 3, 8);
    tab.input->setPlainText(initial);
    tab.field = new FormField(t->encodersInputTextLabel(), tab.input);
    layout->addWidget(tab.field);
    connect(tab.input, &QPlainTextEdit::textChanged, this, [this, &tab] { convert(tab); });

    tab.result = new QWidget;
    tab.resultLayout = new QVBoxLayout(tab.result);
    tab.resultLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tab.result);
    layout->addStretch(1);
    convert(tab);
    return scroll;
}

void EncodersScreen::setDecode(Tab &tab, bool decode) {
    tab.decode = decode;
    const auto t = AppLocalizations::of();
    tab.direction->setChecked(QStringLiteral("encode"), !decode);
    tab.direction->setChecked(QStringLiteral("decode"), decode);
    if (tab.urlSafeBox) tab.urlSafeBox->setVisible(!decode);
    if (auto *label = tab.field->findChild<QLabel *>()) label->setText(decode ? t->encodersInputEncodedLabel() : t->encodersInputTextLabel());
    tab.input->setAccessibleName(decode ? t->encodersInputEncodedLabel() : t->encodersInputTextLabel());
    convert(tab);
}

void EncodersScreen::convert(Tab &tab) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    const QString input = tab.input->toPlainText();
    clearLayout(tab.resultLayout);
    tab.error = false;
    tab.shown.clear();
    if (input.isEmpty()) {
        auto *empty = kit::plainLabel(t->encodersEmpty());
        empty->setObjectName(QStringLiteral("encoders-empty"));
        dimLabel(empty);
        tab.resultLayout->addWidget(empty);
        return;
    }
    std::optional<QString> result;
    QString error;
    if (!tab.isUrl && !tab.decode) {
        result = tab.urlSafe ? Encoders::toBase64Url(input) : Encoders::toBase64(input);
    } else if (!tab.isUrl) {
        const auto bytes = Encoders::tryDecodeBytes(input);
        if (!bytes) error = t->encodersBase64Invalid();
        else if (const auto text = decodeUtf8Strict(*bytes)) result = *text;
        else error = t->encodersBase64NotText(bytes->size());
    } else if (!tab.decode) {
        result = Encoders::percentEncode(input, tab.wholeUrl ? UrlScope::full : UrlScope::component);
    } else {
        result = tab.wholeUrl ? Encoders::tryUrlDecodeFull(input) : Encoders::tryUrlDecode(input);
        if (!result) error = t->encodersUrlInvalid();
    }
    if (!result) {
        tab.error = true;
        tab.shown = error;
        tab.resultLayout->addWidget(noticeBox(QStringLiteral("error"), error, c.error));
        return;
    }
    tab.shown = *result;
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("encoders-result"));
    card->setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(card);
    column->addWidget(sectionLabel(t->encodersResultLabel()));
    QLabel *value = text_tools::monoValue(*result, QStringLiteral("encoders-result-text"));
    value->setWordWrap(true);
    column->addWidget(value);
    auto *buttons = new QHBoxLayout;
    auto *copy = new QPushButton(kit::icon(u"content_copy"), t->encodersCopy());
    copy->setObjectName(QStringLiteral("encoders-copy"));
    copy->setAccessibleName(t->encodersCopy());
    const QString text = *result;
    connect(copy, &QPushButton::clicked, this,
            [this, text] { text_tools::copyWithMessage(this, text, AppLocalizations::of()->encodersCopied()); });
    buttons->addWidget(copy);
    auto *swap = new QPushButton(kit::icon(u"swap_vert"), t->encodersSwap());
    swap->setObjectName(QStringLiteral("encoders-swap"));
    swap->setAccessibleName(t->encodersSwap());
    connect(swap, &QPushButton::clicked, this, [this, &tab, text] {
        // The input changes after this handler returns: the card holding the button is rebuilt.
        QMetaObject::invokeMethod(
            this,
            [this, &tab, text] {
                const QSignalBlocker block(tab.input);
                tab.input->setPlainText(text);
                setDecode(tab, !tab.decode);
            },
            Qt::QueuedConnection);
    });
    buttons->addWidget(swap);
    buttons->addStretch(1);
    column->addLayout(buttons);
    tab.resultLayout->addWidget(card);
}

}  // namespace qo
