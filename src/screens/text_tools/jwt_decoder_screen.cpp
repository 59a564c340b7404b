#include "screens/text_tools/jwt_decoder_screen.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "screens/text_tools/text_tool_parts.h"
#include "utils/tools/jwt_decoder.h"
#include "utils/tools/timestamp_conv.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qo {
namespace {

QString errorText(JwtError error) {
    const auto t = AppLocalizations::of();
    switch (error) {
    case JwtError::notThreeParts: return t->jwtErrorNotThreeParts();
    case JwtError::encrypted: return t->jwtErrorEncrypted();
    case JwtError::badBase64: return t->jwtErrorBadBase64();
    case JwtError::badJson: return t->jwtErrorBadJson();
    case JwtError::notJsonObject: return t->jwtErrorNotJsonObject();
    }
    return {};
}

QWidget *badge(const QString &text, const QString &iconName, const QColor &colour) {
    auto *pill = new QFrame;
    pill->setObjectName(QStringLiteral("jwt-status"));
    QColor tint = colour;
    tint.setAlphaF(0.12);
    pill->setStyleSheet(QStringLiteral("#jwt-status { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(tint.name(QColor::HexArgb), colour.name()));
    auto *row = new QHBoxLayout(pill);
    row->setContentsMargins(10, 4, 12, 4);
    auto *icon = new QLabel;
    icon->setPixmap(kit::icon(iconName, colour).pixmap(18, 18));
    row->addWidget(icon);
    auto *label = kit::plainLabel(text);
    label->setObjectName(QStringLiteral("jwt-status-text"));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    row->addWidget(label);
    return pill;
}

QWidget *dateRow(const QString &key, const QString &label, qint64 instant, qint64 now) {
    auto *row = new QWidget;
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(1);
    auto *caption = kit::plainLabel(label);
    dimLabel(caption);
    column->addWidget(caption);
    const int offset = TimestampConv::localOffsetAt(instant);
    column->addWidget(text_tools::monoValue(
        TimestampConv::formatHuman(instant, offset) + QLatin1Char(' ') + TimestampConv::offsetLabel(offset), key));
    QLabel *utc = text_tools::monoValue(TimestampConv::formatHuman(instant, 0) + QStringLiteral(" UTC · ") +
                                            TimestampConv::formatRelative(instant, now),
                                        key + QStringLiteral("-utc"));
    dimLabel(utc);
    column->addWidget(utc);
    return row;
}

}  // namespace

JwtDecoderScreen::JwtDecoderScreen(std::optional<QString> initialToken, QWidget *parent)
    : JwtDecoderScreen(std::move(initialToken), Clock::system(), parent) {}

JwtDecoderScreen::JwtDecoderScreen(std::optional<QString> initialToken, Clock &clock, QWidget *parent)
    : QWidget(parent), m_clock(clock) {
    setObjectName(QStringLiteral("jwt-decoder"));
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    QVBoxLayout *layout = nullptr;
    QScrollArea *scroll = text_tools::toolColumn(&layout);
    layout->addWidget(noticeBox(QStringLiteral("shield"), t->jwtNoSignatureCheck(), c.onSurfaceDim));
    m_input = text_tools::codeInput(QStringLiteral("jwt-input"), 3, 8);
    m_input->setPlainText(initialToken.value_or(QString()));
    m_input->setWordWrapMode(QTextOption::WrapAnywhere);
    layout->addWidget(new FormField(t->jwtInputLabel(), m_input));
    auto *buttons = new QHBoxLayout;
    auto *paste = new QPushButton(kit::icon(u"content_paste"), t->jwtPaste());
    paste->setObjectName(QStringLiteral("jwt-paste"));
    connect(paste, &QPushButton::clicked, this, [this] { launchGuarded(this->paste(), QStringLiteral("jwt_decoder")); });
    buttons->addWidget(paste);
    m_clear = new QPushButton(kit::icon(u"clear"), t->jwtClear());
    m_clear->setObjectName(QStringLiteral("jwt-clear"));
    connect(m_clear, &QPushButton::clicked, this, [this] { m_input->clear(); });
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    auto *body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(10);
    layout->addWidget(body);
    layout->addStretch(1);
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] { rebuild(); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolJwtTitle(), scroll, {}));
    rebuild();
}

QCoro::Task<void> JwtDecoderScreen::paste() {
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) m_input->setPlainText(text);
    co_return;
}

void JwtDecoderScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    m_clear->setVisible(!m_input->toPlainText().isEmpty());
    clearLayout(m_body);
    const QString text = m_input->toPlainText().trimmed();
    if (text.isEmpty()) {
        auto *empty = kit::plainLabel(t->jwtEmpty());
        empty->setObjectName(QStringLiteral("jwt-empty"));
        dimLabel(empty);
        m_body->addWidget(empty);
        return;
    }
    DecodedJwt jwt;
    try {
        jwt = JwtDecoder::decode(text);
    } catch (const JwtFormatException &e) {
        auto *error = noticeBox(QStringLiteral("error"), errorText(e.error()), c.error);
        error->setObjectName(QStringLiteral("jwt-error"));
        m_body->addWidget(error);
        return;
    }
    const qint64 now = m_clock.nowUtc().microsecondsSinceEpoch();
    QWidget *status = nullptr;
    if (jwt.isExpired(now)) status = badge(t->jwtStatusExpired(), QStringLiteral("timer_off"), c.error);
    else if (jwt.isNotYetValid(now)) status = badge(t->jwtStatusNotYetValid(), QStringLiteral("schedule"), c.warning);
    else if (!jwt.expiresAt) status = badge(t->jwtStatusNoExpiry(), QStringLiteral("all_inclusive"), c.onSurfaceDim);
    else status = badge(t->jwtStatusInDate(), QStringLiteral("check_circle"), c.primary);
    m_body->addWidget(status, 0, Qt::AlignLeft);
    if (jwt.isUnsigned()) {
        auto *warning = noticeBox(QStringLiteral("no_encryption"), t->jwtUnsignedWarning(), c.error);
        warning->setObjectName(QStringLiteral("jwt-unsigned"));
        m_body->addWidget(warning);
    }
    if (jwt.expiresAt || jwt.issuedAt || jwt.notBefore) {
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("jwt-dates"));
        card->setFrameShape(QFrame::StyledPanel);
        auto *column = new QVBoxLayout(card);
        column->addWidget(sectionLabel(t->jwtSectionDates()));
        if (jwt.expiresAt) column->addWidget(dateRow(QStringLiteral("jwt-exp"), t->jwtClaimExp(), *jwt.expiresAt, now));
        if (jwt.issuedAt) column->addWidget(dateRow(QStringLiteral("jwt-iat"), t->jwtClaimIat(), *jwt.issuedAt, now));
        if (jwt.notBefore) column->addWidget(dateRow(QStringLiteral("jwt-nbf"), t->jwtClaimNbf(), *jwt.notBefore, now));
        m_body->addWidget(card);
    }
    auto copier = [this](QString value) {
        return [this, value] { text_tools::copyWithMessage(this, value, AppLocalizations::of()->jwtCopied()); };
    };
    m_body->addWidget(text_tools::codeCard(QStringLiteral("jwt-header"), t->jwtSectionHeader(), jwt.prettyHeader, t->jwtCopy(),
                                           copier(jwt.prettyHeader)));
    m_body->addWidget(text_tools::codeCard(QStringLiteral("jwt-payload"), t->jwtSectionPayload(), jwt.prettyPayload,
                                           t->jwtCopy(), copier(jwt.prettyPayload)));
    if (!jwt.signature.isEmpty())
        m_body->addWidget(text_tools::codeCard(QStringLiteral("jwt-signature"), t->jwtSectionSignature(), jwt.signature,
                                               t->jwtCopy(), copier(jwt.signature)));
}

}  // namespace qo
