#include "screens/keys/ssh_keygen_screen.h"

#include "l10n/app_localizations.h"
#include "screens/keys/install_key_flow.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"
#include "widgets/tool_content_wrap.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSysInfo>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("ssh_keygen");

QString sampleComment() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = QStringLiteral("me");
    return user + QLatin1Char('@') + QSysInfo::machineHostName();
}

}  // namespace

SshKeygenScreen::SshKeygenScreen(AppState &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("ssh-keygen"));
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();

    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 16, 20, 24);
    layout->setSpacing(12);
    layout->addWidget(noticeBox(QStringLiteral("info"), t->sshKeygenAlgoInfo(), c.primary));

    m_comment = new QLineEdit;
    m_comment->setPlaceholderText(sampleComment());
    layout->addWidget(new FormField(t->sshKeygenComment(), m_comment, t->sshKeygenCommentHint()));
    connect(m_comment, &QLineEdit::returnPressed, this, [this] {
        if (!m_generating) launchGuarded(generate(), kComponent);
    });

    m_generate = new QPushButton;
    m_generate->setObjectName(QStringLiteral("keygen-generate"));
    m_generate->setAccessibleName(t->sshKeygenGenerate());
    m_generate->setDefault(true);
    m_generate->setMinimumHeight(40);
    connect(m_generate, &QPushButton::clicked, this, [this] { launchGuarded(generate(), kComponent); });
    layout->addWidget(m_generate);

    m_resultBox = new QWidget;
    m_resultLayout = new QVBoxLayout(m_resultBox);
    m_resultLayout->setContentsMargins(0, 8, 0, 0);
    m_resultLayout->setSpacing(8);
    layout->addWidget(m_resultBox);
    layout->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new ToolContentWrap(column));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolSshKeygenTitle(), scroll, {}));
    rebuildResult();
}

QWidget *SshKeygenScreen::copyCard(const QString &text, const QString &what, bool multiline, int maxLines,
                                   const char *name) {
    const auto t = AppLocalizations::of();
    auto *card = new QFrame;
    card->setObjectName(QString::fromLatin1(name));
    card->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 6, 8);
    if (multiline) {
        // Key texts have no blanks to break at: they wrap anywhere, and scroll past maxLines.
        auto *edit = new QPlainTextEdit(text);
        edit->setObjectName(QStringLiteral("copy-card-text"));
        edit->setReadOnly(true);
        edit->setFont(monospaceFont());
        edit->setWordWrapMode(QTextOption::WrapAnywhere);
        // As tall as the text (a public line wraps to two), at most maxLines.
        const int lines = std::min(maxLines, std::max(2, int(text.count(QLatin1Char('\n'))) + 1));
        edit->setFixedHeight(QFontMetrics(monospaceFont()).lineSpacing() * lines + 16);
        edit->setFrameShape(QFrame::NoFrame);
        row->addWidget(edit, 1);
    } else {
        auto *label = kit::plainLabel(text);
        label->setObjectName(QStringLiteral("copy-card-text"));
        label->setFont(monospaceFont());
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        row->addWidget(label, 1);
    }
    auto *button = new QToolButton;
    button->setIcon(kit::icon(u"content_copy"));
    button->setToolTip(t->fmtCopy());
    button->setAccessibleName(t->fmtCopy() + QLatin1Char(' ') + what);
    connect(button, &QToolButton::clicked, this, [this, text, what] { copy(text, what); });
    row->addWidget(button, 0, Qt::AlignTop);
    return card;
}

void SshKeygenScreen::rebuildResult() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    m_generate->setText(m_generating ? t->sshKeygenGenerating() : t->sshKeygenGenerate());
    m_generate->setIcon(m_generating ? kit::icon(u"hourglass_empty") : kit::icon(u"vpn_key"));
    m_generate->setEnabled(!m_generating);

    clearLayout(m_resultLayout);
    m_resultBox->setVisible(m_result.has_value());
    if (!m_result) return;
    m_resultLayout->addWidget(sectionLabel(t->sshKeygenFingerprint()));
    m_resultLayout->addWidget(copyCard(m_result->fingerprint, t->sshKeygenWhatFingerprint(), false, 0, "keygen-fingerprint"));
    m_resultLayout->addWidget(sectionLabel(t->sshKeygenPublicKey()));
    m_resultLayout->addWidget(copyCard(m_result->publicKeyLine, t->sshKeygenWhatPublicKey(), true, 3, "keygen-public"));
    auto *install = new QPushButton(kit::icon(u"upload"), t->keysInstallOnServer());
    install->setAccessibleName(t->keysInstallOnServer());
    const QString line = m_result->publicKeyLine;
    connect(install, &QPushButton::clicked, this,
            [this, line] { launchGuarded(runInstallKeyFlow(this, m_app, line), kComponent); });
    m_resultLayout->addWidget(install, 0, Qt::AlignLeft);
    m_resultLayout->addWidget(sectionLabel(t->sshKeygenPrivateKey()));
    m_resultLayout->addWidget(noticeBox(QStringLiteral("warning"), t->sshKeygenPrivateWarning(), c.error));
    if (m_revealed) {
        m_resultLayout->addWidget(
            copyCard(m_result->privateKeyPem, t->sshKeygenWhatPrivateKey(), true, 14, "keygen-private"));
    } else {
        auto *reveal = new QPushButton(kit::icon(u"visibility"), t->sshKeygenReveal());
        reveal->setAccessibleName(t->sshKeygenReveal());
        connect(reveal, &QPushButton::clicked, this, [this] {
            m_revealed = true;
            rebuildResult();
        });
        m_resultLayout->addWidget(reveal, 0, Qt::AlignLeft);
    }
}

QCoro::Task<void> SshKeygenScreen::generate() {
    const auto t = AppLocalizations::of();
    m_generating = true;
    m_result.reset();
    m_revealed = false;
    rebuildResult();
    QPointer<SshKeygenScreen> self(this);
    try {
        GeneratedSshKeyPair pair = co_await SshKeygen::generateEd25519(m_comment->text().trimmed());
        if (!self) co_return;
        m_result = std::move(pair);
        m_generating = false;
        rebuildResult();
    } catch (const std::exception &error) {
        if (!self) co_return;
        m_generating = false;
        rebuildResult();
        kit::Toast::show(this, t->sshKeygenError(error));
    }
}

void SshKeygenScreen::copy(const QString &text, const QString &what) {
    QGuiApplication::clipboard()->setText(text);
    kit::Toast::show(this, AppLocalizations::of()->sshKeygenCopied(what), {}, std::chrono::seconds(1));
}

}  // namespace qo
