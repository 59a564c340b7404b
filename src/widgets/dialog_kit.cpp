#include "widgets/dialog_kit.h"

#include "widgets/kit/plain_text.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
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
        m_finished =
            QObject::connect(static_cast<QDialog *>(m_dialog.data()), &QDialog::finished, [this, resume](int result) {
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

}  // namespace

QCoro::Task<std::optional<int>> runDialog(QDialog *dialog) {
    QPointer<QObject> guard(dialog);
    dialog->open();
    const std::optional<int> result = co_await DialogResult(dialog);
    if (guard) guard->deleteLater();
    co_return result;
}

QLabel *wrappedLabel(const QString &text, QWidget *parent, const char *name) {
    auto *label = kit::plainLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

QLabel *monospaceLabel(const QString &text, QWidget *parent, const char *name, bool bold) {
    auto *label = kit::plainLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setBold(bold);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

QPushButton *dialogButton(const QString &text, const QIcon &icon, QWidget *parent, const char *name) {
    auto *b = new QPushButton(icon, text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QPushButton *addAnswerButtons(QDialog *dialog, QVBoxLayout *layout, const QString &rejectText, const char *rejectName,
                              const QString &primaryText, const QIcon &primaryIcon, const char *primaryName,
                              bool primaryAccepts) {
    auto *row = new QHBoxLayout();
    row->addStretch();
    auto *reject = dialogButton(rejectText, {}, dialog, rejectName);
    auto *primary = dialogButton(primaryText, primaryIcon, dialog, primaryName);
    QObject::connect(reject, &QPushButton::clicked, dialog, &QDialog::reject);
    if (primaryAccepts) QObject::connect(primary, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(reject);
    row->addWidget(primary);
    layout->addLayout(row);
    return primary;
}

QCoro::Task<std::optional<QString>> askSecretText(DialogFrame frame, const char *fieldName, const QString &cancelText,
                                                   const QString &connectText, bool acceptEmpty) {
    QDialog *const dialog = frame.dialog;
    dialog->setMinimumWidth(380);  // room for a long key name in the title
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QString::fromLatin1(fieldName));
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    frame.layout->addWidget(field);
    QPushButton *connect = addAnswerButtons(dialog, frame.layout, cancelText, "cancel", connectText, {}, "connect", false);

    auto answer = std::make_shared<std::optional<QString>>();
    const auto submit = [dialog, field, answer, acceptEmpty] {
        if (field->text().isEmpty() && !acceptEmpty) return;
        *answer = field->text();
        dialog->accept();
    };
    QObject::connect(connect, &QPushButton::clicked, dialog, submit);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, submit);
    field->setFocus();

    const std::optional<int> result = co_await runDialog(dialog);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return *answer;
}

QIcon themedIcon(const char *name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

DialogFrame newDialog(QWidget *context, const char *name, const QString &title, const QIcon &icon) {
    auto *dialog = new QDialog(context);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(340);
    auto *layout = new QVBoxLayout(dialog);
    auto *row = new QHBoxLayout();
    if (!icon.isNull()) {
        auto *iconLabel = kit::plainLabel(dialog);
        iconLabel->setPixmap(icon.pixmap(28, 28));
        row->addWidget(iconLabel);
    }
    auto *heading = kit::plainLabel(title, dialog);
    heading->setObjectName(QStringLiteral("title"));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    heading->setFont(font);
    heading->setWordWrap(true);
    row->addWidget(heading, 1);
    layout->addLayout(row);
    return {dialog, layout};
}

}  // namespace qo
