#include "screens/tools/tool_screen_parts.h"

#include "core/clock.h"
#include "screens/screen_parts.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/toast.h"
#include "widgets/tool_content_wrap.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QFrame>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace qo {

namespace {

// The one pending clear of a copied secret, for the whole program: it must outlive the screen
// that copied. Only a digest of the secret is kept to compare with.
struct PendingSecretClear {
    std::unique_ptr<Timer> timer;
    QByteArray digest;
};

PendingSecretClear &pendingClear() {
    static PendingSecretClear pending;
    return pending;
}

QByteArray digestOf(const QString &text) { return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256); }

}  // namespace

QVBoxLayout *toolPageColumn(QWidget *screen, const QString &title) {
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 16, 20, 24);
    layout->setSpacing(12);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new ToolContentWrap(column));
    auto *outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(title, scroll, {}));
    return layout;
}

QToolButton *copyButton(const QString &tooltip, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setIcon(kit::icon(u"content_copy"));
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
}

void copyWithConfirmation(QWidget *screen, const QString &text, const QString &confirmation) {
    QGuiApplication::clipboard()->setText(text);
    kit::Toast::show(screen, confirmation, {}, std::chrono::seconds(1));
}

void copySecretToClipboard(const QString &secret, Clock &clock) {
    auto *mime = new QMimeData;
    mime->setText(secret);
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(mime);

    PendingSecretClear &pending = pendingClear();
    pending.digest = digestOf(secret);
    pending.timer = clock.createTimer();
    pending.timer->onTimeout = [] {
        PendingSecretClear &p = pendingClear();
        // Only our secret goes; whatever the user copied since stays.
        if (digestOf(QGuiApplication::clipboard()->text()) == p.digest) QGuiApplication::clipboard()->clear();
        p.digest.clear();
    };
    pending.timer->start(kSecretClipboardLifetime, /*singleShot=*/true);
}

}  // namespace qo
