#include "screens/terminal/recordings_page.h"

#include "l10n/app_localizations.h"
#include "screens/list_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/recording/recording_file_writer.h"
#include "services/wireguard/one_shot_worker.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("RecordingsPage");

// The whole file as text (UTF-8, malformed bytes replaced), read off the UI thread.
struct ReadOutcome {
    std::optional<QString> text;
    QString error;
};

ReadOutcome readWholeFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, file.errorString()};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return {std::nullopt, file.errorString()};
    return {QString::fromUtf8(bytes), {}};
}

}  // namespace

RecordingsPage::RecordingsPage(RecordingsService &service, QWidget *parent)
    : QWidget(parent), m_service(service), m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("recordings-page"));
    const auto t = AppLocalizations::of();
    QScrollArea *scroll = scrollingColumn(&m_list);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->recordingsTitle(), scroll, {}));
    launchGuarded(refresh(), kComponent);
}

RecordingsPage::RecordingsPage(QWidget *parent) : RecordingsPage(*new RecordingsService, parent) {
    m_ownService.reset(&m_service);
}

RecordingsPage::~RecordingsPage() = default;

void RecordingsPage::showLoading() {
    clearLayout(m_list);
    m_list->addStretch(1);
    m_list->addWidget(busyIndicator(), 0, Qt::AlignHCenter);
    m_list->addStretch(2);
}

void RecordingsPage::showMessage(const QString &text, const char *name) {
    clearLayout(m_list);
    m_list->addStretch(1);
    m_list->addWidget(centredText(text, name));
    m_list->addStretch(2);
}

QCoro::Task<void> RecordingsPage::refresh() {
    QPointer<RecordingsPage> self(this);
    const quint64 generation = ++m_generation;
    m_files.clear();
    showLoading();
    QList<RecordingFile> files;
    QString failure;
    try {
        auto listing = m_service.listRecordings();
        files = co_await std::move(listing);
    } catch (const RecordingError &e) {
        failure = e.text();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self || generation != m_generation) co_return;
    const auto t = AppLocalizations::of();
    if (!failure.isNull()) {
        showMessage(t->errorWithDetail(failure), "recordings-error");
        co_return;
    }
    m_files = files;
    if (m_files.isEmpty()) {
        showMessage(t->recordingsEmpty(), "recordings-empty");
        co_return;
    }
    showList();
}

void RecordingsPage::showList() {
    clearLayout(m_list);
    for (const RecordingFile &file : m_files) m_list->addWidget(row(file));
    m_list->addStretch(1);
}

QWidget *RecordingsPage::row(const RecordingFile &file) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    auto *card = new RowButton;
    connect(card, &QPushButton::clicked, this, [this, file] { launchGuarded(showContent(file), kComponent); });
    card->setFlat(false);
    card->setObjectName(QStringLiteral("recording-row"));
    card->setAccessibleName(file.displayName());
    auto *line = new QHBoxLayout(card);
    line->setContentsMargins(12, 8, 6, 8);
    auto *icon = kit::plainLabel();
    icon->setPixmap(kit::icon(u"description", c.primary).pixmap(22, 22));
    line->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = kit::plainLabel(file.displayName());
    title->setObjectName(QStringLiteral("recording-title"));
    texts->addWidget(title);
    auto *subtitle = kit::plainLabel(file.sizeFormatted() + QStringLiteral(" • ") + file.sessionName);
    subtitle->setObjectName(QStringLiteral("recording-subtitle"));
    dimLabel(subtitle);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);

    QToolButton *shareButton = iconButton(kit::icon(u"share"), t->noteShare(), "recording-share");
    connect(shareButton, &QToolButton::clicked, this,
            [this, file] { guardedRun(kComponent, "share", [&] { share(file); }); });
    line->addWidget(shareButton);
    QToolButton *deleteButton = iconButton(kit::icon(u"delete", c.error), t->actionDelete(), "recording-delete");
    connect(deleteButton, &QToolButton::clicked, this,
            [this, file] { launchGuarded(confirmDelete(file), kComponent); });
    line->addWidget(deleteButton);
    card->finish();
    return card;
}

void RecordingsPage::share(const RecordingFile &file) {
    // The desktop has no share sheet: show the file where the file manager can hand it on, and put
    // its path on the clipboard for whatever the user pastes it into.
    const QString folder = QFileInfo(file.file).absolutePath();
    if (m_openUrl && !m_openUrl(QUrl::fromLocalFile(folder)))
        debugLog(kComponent, QStringLiteral("no se pudo abrir la carpeta ") + folder);
    QGuiApplication::clipboard()->setText(file.file);
    kit::Toast::show(this, AppLocalizations::of()->recordingsShareText(file.displayName()));
}

QCoro::Task<void> RecordingsPage::confirmDelete(RecordingFile file) {
    const auto t = AppLocalizations::of();
    QPointer<RecordingsPage> self(this);
    DialogFrame frame = newDialog(this, "recordings-delete-confirm", t->recordingsDeleteConfirm());
    auto *name = wrappedLabel(file.displayName(), frame.dialog, "recordings-delete-name");
    dimLabel(name);
    frame.layout->addWidget(name);
    QPushButton *yes = addAnswerButtons(frame.dialog, frame.layout, t->actionNo(), "no", t->actionYes(), {}, "yes");
    QPalette p = yes->palette();
    p.setColor(QPalette::ButtonText, kit::uiColors().error);
    yes->setPalette(p);
    const std::optional<int> answer = co_await runDialog(frame.dialog);
    if (answer != QDialog::Accepted || !self) co_return;
    try {
        auto deleting = m_service.deleteRecording(file.file);
        co_await std::move(deleting);
    } catch (const RecordingError &e) {
        if (self) kit::Toast::show(this, t->errorWithDetail(e.text()));
        co_return;
    }
    if (!self) co_return;
    auto refreshing = refresh();
    co_await std::move(refreshing);
}

QCoro::Task<void> RecordingsPage::showContent(RecordingFile file) {
    const auto t = AppLocalizations::of();
    auto *dialog = new kit::ModalDialog(this);
    dialog->setObjectName(QStringLiteral("recording-viewer"));
    dialog->setWindowTitle(file.displayName());
    auto *content = new QWidget;
    content->setMinimumSize(480, 420);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->addWidget(sectionLabel(file.displayName()));
    auto *body = new QStackedWidget;
    auto *waiting = new QWidget;
    auto *waitingColumn = new QVBoxLayout(waiting);
    waitingColumn->addWidget(busyIndicator(), 0, Qt::AlignCenter);
    body->addWidget(waiting);
    column->addWidget(body, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *close = dialogButton(t->actionClose(), {}, content, "close");
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(close);
    column->addLayout(buttons);
    dialog->setContent(content);

    QPointer<kit::ModalDialog> viewer(dialog);
    auto shown = runDialog(dialog);
    ReadOutcome outcome;
    try {
        auto reading =
            runOnWorker(QStringLiteral("recording-read"), [path = file.file] { return readWholeFile(path); });
        outcome = co_await std::move(reading);
    } catch (const std::exception &e) {
        outcome = {std::nullopt, QString::fromUtf8(e.what())};
    }
    if (viewer) {
        if (outcome.text) {
            auto *text = new QPlainTextEdit;
            text->setObjectName(QStringLiteral("recording-text"));
            text->setReadOnly(true);
            text->setLineWrapMode(QPlainTextEdit::NoWrap);
            QFont mono = monospaceFont();
            mono.setPointSizeF(std::max(7.0, mono.pointSizeF() * 0.85));
            text->setFont(mono);
            text->setPlainText(*outcome.text);
            body->addWidget(text);
            body->setCurrentWidget(text);
        } else {
            QLabel *error = centredText(t->errorReadingFile(outcome.error), "recording-read-error");
            body->addWidget(error);
            body->setCurrentWidget(error);
        }
    }
    co_await std::move(shown);
}

void showRecordingsPage(QWidget *context) {
    QPointer<QWidget> guard(context);
    QTimer::singleShot(0, QCoreApplication::instance(), [guard] {
        if (guard) guardedRun(kComponent, "open page", [&] { pushPage(guard, new RecordingsPage); });
    });
}

}  // namespace qo
