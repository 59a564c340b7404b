#include "widgets/local_terminal/local_mac_dialogs.h"

#include "l10n/app_localizations.h"
#include "services/local_terminal/local_terminal_launcher.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <coroutine>

namespace qo {

namespace {

// Waits for a dialog's result; a dialog destroyed before it was answered gives nothing.
class DialogResult {
public:
    explicit DialogResult(QDialog *dialog) : m_dialog(dialog) {}
    bool await_ready() const noexcept { return !m_dialog; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto resumed = std::make_shared<bool>(false);
        auto resume = [handle, resumed] {
            if (!std::exchange(*resumed, true)) handle.resume();
        };
        m_finished = QObject::connect(static_cast<QDialog *>(m_dialog.data()), &QDialog::finished, [this, resume](int result) {
            m_result = result;
            resume();
        });
        // Destroyed with the window it belongs to: resume once the destruction is over, not inside it.
        m_destroyed = QObject::connect(m_dialog, &QObject::destroyed,
                                       [resume] { QTimer::singleShot(0, QCoreApplication::instance(), resume); });
    }
    std::optional<int> await_resume() {
        QObject::disconnect(m_finished);
        QObject::disconnect(m_destroyed);
        return m_result;
    }

private:
    QPointer<QObject> m_dialog;
    std::optional<int> m_result;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
};

// Opens the dialog window-modal and returns its result code; nothing when it went away unanswered.
QCoro::Task<std::optional<int>> run(QDialog *dialog) {
    QPointer<QObject> guard(dialog);
    dialog->open();
    const std::optional<int> result = co_await DialogResult(dialog);
    if (guard) guard->deleteLater();
    co_return result;
}

QLabel *wrappedLabel(const QString &text, QWidget *parent, const char *name) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

QLabel *monospaceLabel(const QString &text, QWidget *parent, const char *name, bool bold) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setBold(bold);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

QLabel *titleLabel(const QIcon &icon, const QString &text, QWidget *parent, QLayout *into) {
    auto *row = new QHBoxLayout();
    if (!icon.isNull()) {
        auto *iconLabel = new QLabel(parent);
        iconLabel->setPixmap(icon.pixmap(28, 28));
        row->addWidget(iconLabel);
    }
    auto *title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("title"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    title->setWordWrap(true);
    row->addWidget(title, 1);
    static_cast<QBoxLayout *>(into)->addLayout(row);
    return title;
}

// Buttons never trigger on Enter by themselves: the dialogs decide what Enter does.
QPushButton *button(const QString &text, const QIcon &icon, QWidget *parent, const char *name) {
    auto *b = new QPushButton(icon, text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QIcon themed(const char *name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

QDialog *newDialog(QWidget *context, const QString &title) {
    auto *dialog = new QDialog(context);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    return dialog;
}

}  // namespace

QCoro::Task<bool> showLocalMacHostKeyDialog(QWidget *context, HostKeyEvaluation evaluation) {
    const auto texts = AppLocalizations::of(context);
    QDialog *dialog = newDialog(context, texts->localHostKeyConfirmTitle());
    dialog->setObjectName(QStringLiteral("localMacHostKeyDialog"));
    auto *layout = new QVBoxLayout(dialog);
    titleLabel(themed("security-high", QStyle::SP_MessageBoxInformation), texts->localHostKeyConfirmTitle(), dialog, layout);

    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *body = new QVBoxLayout(content);
    body->addWidget(wrappedLabel(texts->localHostKeyConfirmBody(), content, "body"));
    body->addWidget(wrappedLabel(texts->hostKeyType(evaluation.keyType), content, "keyType"));
    body->addWidget(monospaceLabel(evaluation.fingerprint, content, "fingerprint", true));
    body->addWidget(wrappedLabel(texts->localHostKeyConfirmCheck(), content, "check"));
    auto *commandRow = new QHBoxLayout();
    commandRow->addWidget(monospaceLabel(kLocalMacFingerprintCommand, content, "command", false), 1);
    auto *copy = new QToolButton(content);
    copy->setObjectName(QStringLiteral("copyCommand"));
    copy->setIcon(themed("edit-copy", QStyle::SP_FileDialogDetailedView));
    copy->setToolTip(texts->localHostKeyConfirmCopyCommand());
    QObject::connect(copy, &QToolButton::clicked, [] { QGuiApplication::clipboard()->setText(kLocalMacFingerprintCommand); });
    commandRow->addWidget(copy);
    body->addLayout(commandRow);
    body->addWidget(wrappedLabel(texts->localHostKeyConfirmWarning(), content, "warning"));
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *cancel = button(texts->actionCancel(), {}, dialog, "cancel");
    auto *trust = button(texts->localHostKeyConfirmTrust(), themed("dialog-ok-apply", QStyle::SP_DialogApplyButton), dialog, "trust");
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(trust, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(trust);
    layout->addLayout(buttons);
    dialog->resize(520, 460);

    const std::optional<int> result = co_await run(dialog);
    co_return result == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> showLocalMacPasswordDialog(QWidget *context, QString username) {
    const auto texts = AppLocalizations::of(context);
    QDialog *dialog = newDialog(context, texts->localTerminalPasswordTitle());
    dialog->setObjectName(QStringLiteral("localMacPasswordDialog"));
    auto *layout = new QVBoxLayout(dialog);
    titleLabel({}, texts->localTerminalPasswordTitle(), dialog, layout);
    layout->addWidget(wrappedLabel(texts->localTerminalPasswordBody(username), dialog, "body"));
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("password"));
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    layout->addWidget(field);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *cancel = button(texts->actionCancel(), {}, dialog, "cancel");
    auto *connect = button(texts->actionConnect(), {}, dialog, "connect");
    buttons->addWidget(cancel);
    buttons->addWidget(connect);
    layout->addLayout(buttons);

    // The password leaves the dialog exactly as typed, blanks included; an empty one is not taken.
    auto password = std::make_shared<std::optional<QString>>();
    const auto submit = [dialog, field, password] {
        if (field->text().isEmpty()) return;
        *password = field->text();
        dialog->accept();
    };
    QObject::connect(connect, &QPushButton::clicked, dialog, submit);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, submit);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    field->setFocus();

    const std::optional<int> result = co_await run(dialog);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return *password;
}

QCoro::Task<bool> showLocalMacHostKeysAccessDialog(QWidget *context, bool wrongFolder) {
    const auto texts = AppLocalizations::of(context);
    QDialog *dialog = newDialog(context, texts->localHostKeysAccessTitle());
    dialog->setObjectName(QStringLiteral("localMacHostKeysAccessDialog"));
    auto *layout = new QVBoxLayout(dialog);
    titleLabel(themed("security-high", QStyle::SP_MessageBoxInformation), texts->localHostKeysAccessTitle(), dialog, layout);
    if (wrongFolder) {
        QLabel *wrong = wrappedLabel(texts->localHostKeysAccessWrongFolder(), dialog, "wrongFolder");
        QPalette palette = wrong->palette();
        palette.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
        wrong->setPalette(palette);
        layout->addWidget(wrong);
    }
    layout->addWidget(wrappedLabel(texts->localHostKeysAccessBody(), dialog, "body"));

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *cancel = button(texts->actionCancel(), {}, dialog, "cancel");
    auto *choose = button(texts->localHostKeysAccessChoose(), themed("folder-open", QStyle::SP_DirOpenIcon), dialog, "choose");
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(choose, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(choose);
    layout->addLayout(buttons);

    const std::optional<int> result = co_await run(dialog);
    co_return result == QDialog::Accepted;
}

QCoro::Task<bool> showLocalMacPasswordlessOffer(QWidget *context) {
    const auto texts = AppLocalizations::of(context);
    QDialog *dialog = newDialog(context, texts->localTerminalPasswordless());
    dialog->setObjectName(QStringLiteral("localMacPasswordlessOffer"));
    auto *layout = new QVBoxLayout(dialog);
    titleLabel({}, texts->localTerminalPasswordless(), dialog, layout);
    layout->addWidget(wrappedLabel(texts->localTerminalPasswordlessOffer(), dialog, "body"));
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *notNow = button(texts->localTerminalNotNow(), {}, dialog, "notNow");
    auto *accept = button(texts->localTerminalPasswordless(), {}, dialog, "accept");
    QObject::connect(notNow, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(notNow);
    buttons->addWidget(accept);
    layout->addLayout(buttons);

    const std::optional<int> result = co_await run(dialog);
    co_return result == QDialog::Accepted;
}

void useLocalMacDialogs(LocalTerminalLauncher &launcher) {
    auto &c = launcher.collaborators();
    c.passwordDialog = [](QObject *context, QString username) {
        return showLocalMacPasswordDialog(qobject_cast<QWidget *>(context), std::move(username));
    };
    c.offerPasswordless = [](QObject *context) { return showLocalMacPasswordlessOffer(qobject_cast<QWidget *>(context)); };
    c.hostKeysAccessDialog = [](QObject *context, bool wrongFolder) {
        return showLocalMacHostKeysAccessDialog(qobject_cast<QWidget *>(context), wrongFolder);
    };
}

}  // namespace qo
