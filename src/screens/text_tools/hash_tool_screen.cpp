#include "screens/text_tools/hash_tool_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "screens/text_tools/text_tool_parts.h"
#include "services/app/app_state.h"
#include "services/session/ssh_session.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

namespace qo {
namespace {

const QString kComponent = QStringLiteral("hash_tool");

// Texts up to this size are hashed at once; larger ones on a worker, so typing stays smooth.
constexpr qsizetype kInlineTextBytes = 64 * 1024;

QCoro::Task<HashResults> hashInBackground(QByteArray bytes) {
    auto promise = std::make_shared<QPromise<HashResults>>();
    QFuture<HashResults> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes] {
        promise->addResult(Hasher::bytesAll(bytes));
        promise->finish();
    });
    co_return co_await future;
}

}  // namespace

QCoro::Task<std::optional<RemoteChecksumRequest>> showRemoteChecksumDialog(QWidget *context, QString target) {
    const auto t = AppLocalizations::of();
    DialogFrame frame = newDialog(context, "hash-remote-dialog", t->hashRemoteTitle(target), kit::icon(u"dns"));
    auto *path = new QLineEdit;
    path->setObjectName(QStringLiteral("hash-remote-path"));
    path->setPlaceholderText(t->hashRemotePathHint());
    path->setAccessibleName(t->hashRemotePathLabel());
    path->setFont(monospaceFont());
    frame.layout->addWidget(new FormField(t->hashRemotePathLabel(), path));
    auto *algoRow = new QHBoxLayout;
    algoRow->addWidget(kit::plainLabel(t->hashRemoteAlgoLabel()));
    auto *algo = new QComboBox;
    algo->setObjectName(QStringLiteral("hash-remote-algo"));
    algo->setAccessibleName(t->hashRemoteAlgoLabel());
    for (HashAlgo a : kHashAlgos) algo->addItem(hashAlgoLabel(a), int(a));
    algo->setCurrentIndex(int(HashAlgo::sha256));
    algoRow->addWidget(algo, 1);
    frame.layout->addLayout(algoRow);
    // A path of blanks does nothing; the dialog stays.
    QPushButton *run = addAnswerButtons(frame.dialog, frame.layout, t->actionCancel(), "hash-remote-cancel",
                                        t->hashRemoteRun(), kit::icon(u"tag"), "hash-remote-run", false);
    QDialog *dialog = frame.dialog;
    auto submit = [dialog, path] {
        if (!path->text().trimmed().isEmpty()) dialog->accept();
    };
    QObject::connect(run, &QPushButton::clicked, dialog, submit);
    QObject::connect(path, &QLineEdit::returnPressed, dialog, submit);
    path->setFocus();
    QPointer<QLineEdit> pathGuard(path);
    QPointer<QComboBox> algoGuard(algo);
    // runDialog deletes the dialog: read the answers as it closes.
    RemoteChecksumRequest request;
    QObject::connect(dialog, &QDialog::accepted, dialog, [&request, pathGuard, algoGuard] {
        if (pathGuard) request.path = pathGuard->text().trimmed();
        if (algoGuard) request.algorithm = HashAlgo(algoGuard->currentData().toInt());
    });
    const std::optional<int> code = co_await runDialog(dialog);
    if (!code || *code != QDialog::Accepted || request.path.isEmpty()) co_return std::nullopt;
    co_return request;
}

QCoro::Task<std::optional<RemoteChecksumOutcome>> runRemoteChecksumFlow(QWidget *context, AppState &app, Clock &clock,
                                                                        RemoteChecksumFlowHooks hooks) {
    const auto t = AppLocalizations::of();
    QPointer<QWidget> guard(context);
    std::vector<std::shared_ptr<SSHSession>> live;
    for (const auto &session : app.sessions()) {
        if (session->state == SessionState::connected && session->client) live.push_back(session);
    }
    if (live.empty()) {
        kit::Toast::show(context, t->hashRemoteNoSessions());
        co_return std::nullopt;
    }
    std::shared_ptr<SSHSession> session = live.front();
    if (live.size() > 1) {
        session =
            co_await pickSessionSheet(context, live, t->hashRemotePickTitle(), QStringLiteral("hash-remote-picker"),
                                      QStringLiteral("hash-remote-session"));
        if (!session || !guard) co_return std::nullopt;
    }
    const QString target = session->connection.username + QLatin1Char('@') + session->connection.host;
    const std::optional<RemoteChecksumRequest> request = co_await showRemoteChecksumDialog(context, target);
    if (!request || !guard) co_return std::nullopt;
    if (!session->client) {
        kit::Toast::show(context, t->hashRemoteNoSessions());
        co_return std::nullopt;
    }
    kit::Toast::show(context, t->hashRemoteRunning(target));
    RemoteExec exec = hooks.makeExec ? hooks.makeExec(session) : RemoteChecksum::execOver(session->client);
    if (hooks.onStarted) hooks.onStarted(exec);
    std::optional<QString> checksum = co_await RemoteChecksum::run(exec, request->algorithm, request->path, clock);
    co_return RemoteChecksumOutcome{target, request->path, request->algorithm, checksum};
}

HashToolScreen::HashToolScreen(AppState &app, std::optional<QString> initialText, QWidget *parent)
    : HashToolScreen(app, std::move(initialText), Clock::system(), parent) {}

HashToolScreen::HashToolScreen(AppState &app, std::optional<QString> initialText, Clock &clock, QWidget *parent)
    : QWidget(parent), m_app(app), m_clock(clock) {
    setObjectName(QStringLiteral("hash-tool"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *layout = nullptr;
    QScrollArea *scroll = text_tools::toolColumn(&layout);

    m_sourceChips = new kit::ChipRow(kit::ChipRow::Mode::single);
    m_sourceChips->setObjectName(QStringLiteral("hash-source"));
    m_sourceChips->addChip(QStringLiteral("text"), t->hashSourceText(), QStringLiteral("notes"));
    m_sourceChips->addChip(QStringLiteral("file"), t->hashSourceFile(), QStringLiteral("description"));
    m_sourceChips->setChecked(QStringLiteral("text"), true);
    connect(m_sourceChips, &kit::ChipRow::changed, this, [this](const QString &id, bool checked) {
        if (checked) setSource(id == QLatin1String("file") ? Source::file : Source::text);
    });
    layout->addWidget(m_sourceChips);

    m_text = text_tools::codeInput(QStringLiteral("hash-text-input"), 3, 6);
    m_text->setPlainText(initialText.value_or(QString()));
    m_textBox = new FormField(t->hashTextLabel(), m_text, t->hashTextHint());
    layout->addWidget(m_textBox);
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] { onTextChanged(); });

    m_fileBox = new QWidget;
    auto *filePane = new QVBoxLayout(m_fileBox);
    filePane->setContentsMargins(0, 0, 0, 0);
    m_pick = new QPushButton(kit::icon(u"folder_open"), t->hashPickFile());
    m_pick->setObjectName(QStringLiteral("hash-pick-file"));
    connect(m_pick, &QPushButton::clicked, this, [this] { launchGuarded(pickFile(), kComponent); });
    filePane->addWidget(m_pick, 0, Qt::AlignLeft);
    m_fileMeta = text_tools::monoValue({}, QStringLiteral("hash-file-meta"));
    filePane->addWidget(m_fileMeta);
    m_readingRow = new QWidget;
    auto *reading = new QHBoxLayout(m_readingRow);
    reading->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setMaximumWidth(120);
    reading->addWidget(bar);
    reading->addWidget(kit::plainLabel(t->hashFileReading()), 1);
    filePane->addWidget(m_readingRow);
    m_fileErrorLabel = kit::plainLabel({});
    m_fileErrorLabel->setObjectName(QStringLiteral("hash-file-error"));
    m_fileErrorLabel->setWordWrap(true);
    QPalette errorPalette = m_fileErrorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, kit::uiColors().error);
    m_fileErrorLabel->setPalette(errorPalette);
    filePane->addWidget(m_fileErrorLabel);
    layout->addWidget(m_fileBox);

    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(rows);

    m_expected = text_tools::codeInput(QStringLiteral("hash-expected-input"), 1, 2);
    layout->addWidget(new FormField(t->hashExpectedLabel(), m_expected, t->hashExpectedHint()));
    connect(m_expected, &QPlainTextEdit::textChanged, this, [this] { rebuild(); });
    auto *localVerdict = new QWidget;
    m_localVerdict = new QVBoxLayout(localVerdict);
    m_localVerdict->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(localVerdict);
    layout->addWidget(dividerLine());

    auto *cta = new QPushButton(kit::icon(u"dns"), t->hashRemoteCta() + QLatin1Char('\n') + t->hashRemoteHint());
    cta->setObjectName(QStringLiteral("hash-remote-cta"));
    cta->setAccessibleName(t->hashRemoteCta());
    cta->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
    connect(cta, &QPushButton::clicked, this, [this] { launchGuarded(remoteChecksum(), kComponent); });
    layout->addWidget(cta);
    auto *remote = new QWidget;
    m_remoteCard = new QVBoxLayout(remote);
    m_remoteCard->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(remote);
    layout->addStretch(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolHashTitle(), scroll, {}));

    // The initial text's digests show at once.
    m_hashes = Hasher::textAll(m_text->toPlainText());
    rebuild();
}

HashToolScreen::~HashToolScreen() {
    if (m_cancelFile) m_cancelFile->store(true);
    if (m_running && m_running->abort) m_running->abort();
}

QString HashToolScreen::formatBytes(qint64 bytes) {
    static const char *units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int index = 0;
    while (value >= 1024 && index < 4) {
        value /= 1024;
        ++index;
    }
    if (index == 0) return QString::number(bytes) + QStringLiteral(" B");
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[index]);
}

bool HashToolScreen::showResults() const {
    return m_source == Source::text || (m_fileName && !m_reading && !m_fileError);
}

std::optional<QString> HashToolScreen::localReference(HashAlgo algo) const {
    if (m_source == Source::text && m_text->toPlainText().isEmpty()) return std::nullopt;
    if (m_source == Source::file && !showResults()) return std::nullopt;
    const auto it = m_hashes.find(algo);
    if (it == m_hashes.end()) return std::nullopt;
    return it->second;
}

void HashToolScreen::setSource(Source source) {
    m_source = source;
    m_sourceChips->setChecked(QStringLiteral("text"), source == Source::text);
    m_sourceChips->setChecked(QStringLiteral("file"), source == Source::file);
    m_remote.reset();
    ++m_textGeneration;
    if (source == Source::text) {
        // A file still being read is dropped: the text's digests must stay the text's.
        ++m_fileGeneration;
        if (m_cancelFile) m_cancelFile->store(true);
        m_reading = false;
        m_fileName.reset();
        m_sizeText.reset();
        m_fileError.reset();
        m_hashes = Hasher::textAll(m_text->toPlainText());
    } else {
        m_hashes = Hasher::textAll(QString());
    }
    rebuild();
}

void HashToolScreen::onTextChanged() {
    if (m_source != Source::text) return;
    const QByteArray bytes = m_text->toPlainText().toUtf8();
    const quint64 generation = ++m_textGeneration;
    if (bytes.size() <= kInlineTextBytes) {
        m_hashes = Hasher::bytesAll(bytes);
        rebuild();
        return;
    }
    QPointer<HashToolScreen> self(this);
    launchGuarded(
        [](QPointer<HashToolScreen> self, QByteArray bytes, quint64 generation) -> QCoro::Task<void> {
            HashResults results = co_await hashInBackground(bytes);
            // Only the newest input's digests are shown, and only while the text is the source.
            if (!self || self->m_textGeneration != generation || self->m_source != Source::text) co_return;
            self->m_hashes = std::move(results);
            self->rebuild();
        }(self, bytes, generation),
        kComponent);
}

QCoro::Task<void> HashToolScreen::pickFile() {
    const QString path = pickFilePath ? pickFilePath() : QFileDialog::getOpenFileName(this);
    if (path.isEmpty()) co_return;
    QPointer<HashToolScreen> self(this);
    const auto t = AppLocalizations::of();
    m_reading = true;
    m_fileError.reset();
    m_fileName = QFileInfo(path).fileName();
    m_sizeText.reset();
    m_remote.reset();
    const quint64 generation = ++m_fileGeneration;
    if (m_cancelFile) m_cancelFile->store(true);
    m_cancelFile = std::make_shared<std::atomic_bool>(false);
    rebuild();
    try {
        QFileInfo info(path);
        if (!info.exists()) throw std::runtime_error(QStringLiteral("No such file").toStdString());
        const qint64 length = info.size();
        HashResults results = co_await Hasher::hashFileAll(path, m_cancelFile);
        if (!self || m_fileGeneration != generation) co_return;
        m_hashes = std::move(results);
        m_sizeText = formatBytes(length);
        m_reading = false;
    } catch (const std::exception &error) {
        if (!self || m_fileGeneration != generation) co_return;
        m_reading = false;
        m_fileError = t->hashFileError(QString::fromUtf8(error.what()));
        m_hashes = Hasher::textAll(QString());
    }
    rebuild();
}

QCoro::Task<void> HashToolScreen::remoteChecksum() {
    QPointer<HashToolScreen> self(this);
    RemoteChecksumFlowHooks hooks = remoteHooks;
    hooks.onStarted = [self](RemoteExec exec) {
        if (self) self->m_running = std::move(exec);
    };
    std::optional<RemoteChecksumOutcome> outcome = co_await runRemoteChecksumFlow(this, m_app, m_clock, hooks);
    if (!self) co_return;
    m_running.reset();
    if (!outcome) co_return;
    m_remote = std::move(outcome);
    rebuild();
}

QWidget *HashToolScreen::verdict(int state, const QString &text, const char *name) {
    const kit::UiColors &c = kit::uiColors();
    const QColor colour = state > 0 ? c.success : state < 0 ? c.error : c.onSurfaceDim;
    auto *box = noticeBox(state > 0   ? QStringLiteral("check")
                          : state < 0 ? QStringLiteral("close")
                                      : QStringLiteral("info"),
                          text, colour);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

void HashToolScreen::rebuild() {
    const auto t = AppLocalizations::of();
    m_textBox->setVisible(m_source == Source::text);
    m_fileBox->setVisible(m_source == Source::file);
    m_pick->setText(m_fileName ? t->hashFileChange() : t->hashPickFile());
    m_pick->setAccessibleName(m_pick->text());
    m_pick->setEnabled(!m_reading);
    m_fileMeta->setVisible(m_fileName.has_value());
    if (m_fileName) m_fileMeta->setText(t->hashFileMeta(*m_fileName, m_sizeText.value_or(QStringLiteral("…"))));
    m_readingRow->setVisible(m_reading);
    m_fileErrorLabel->setVisible(m_fileError.has_value());
    m_fileErrorLabel->setText(m_fileError.value_or(QString()));

    clearLayout(m_rows);
    if (showResults()) {
        for (HashAlgo algo : kHashAlgos) {
            const auto it = m_hashes.find(algo);
            const QString digest = it == m_hashes.end() ? QString() : it->second;
            auto *row = new QWidget;
            row->setObjectName(QStringLiteral("hash-row-") + hashAlgoName(algo));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto *label = kit::plainLabel(hashAlgoLabel(algo));
            label->setMinimumWidth(70);
            dimLabel(label);
            line->addWidget(label);
            QLabel *value = text_tools::monoValue(text_tools::digestForDisplay(digest),
                                                  QStringLiteral("hash-value-") + hashAlgoName(algo));
            line->addWidget(value, 1);
            auto *copy = new QToolButton;
            copy->setIcon(kit::icon(u"content_copy"));
            copy->setToolTip(t->hashCopy());
            copy->setAccessibleName(t->hashCopy() + QLatin1Char(' ') + hashAlgoLabel(algo));
            copy->setEnabled(!digest.isEmpty());
            connect(copy, &QToolButton::clicked, this, [this, digest] {
                text_tools::copyWithMessage(this, digest, AppLocalizations::of()->hashCopied(digest));
            });
            line->addWidget(copy);
            m_rows->addWidget(row);
        }
    }

    clearLayout(m_localVerdict);
    const QString expected = m_expected->toPlainText();
    const std::optional<QString> expectedHash = Hasher::extractHash(expected);
    if (expectedHash && showResults()) {
        if (const auto algo = Hasher::whichMatches(expected, m_hashes))
            m_localVerdict->addWidget(verdict(1, t->hashMatch(hashAlgoLabel(*algo)), "hash-verdict"));
        else
            m_localVerdict->addWidget(verdict(-1, t->hashNoMatch(), "hash-verdict"));
    }

    clearLayout(m_remoteCard);
    if (!m_remote) return;
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("hash-remote-card"));
    card->setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(card);
    column->addWidget(sectionLabel(t->hashRemoteResult(hashAlgoLabel(m_remote->algorithm), m_remote->target)));
    QLabel *path = text_tools::monoValue(m_remote->path);
    dimLabel(path);
    column->addWidget(path);
    if (m_remote->checksum)
        column->addWidget(text_tools::monoValue(text_tools::digestForDisplay(*m_remote->checksum),
                                                QStringLiteral("hash-remote-value")));
    const std::optional<QString> reference = localReference(m_remote->algorithm);
    if (!m_remote->checksum)
        column->addWidget(verdict(-1, t->hashRemoteFailed(), "hash-remote-verdict"));
    else if (reference && Hasher::matches(*m_remote->checksum, *reference))
        column->addWidget(verdict(1, t->hashRemoteMatchLocal(), "hash-remote-verdict"));
    else if (expectedHash && Hasher::matches(expected, *m_remote->checksum))
        column->addWidget(verdict(1, t->hashRemoteMatchExpected(), "hash-remote-verdict"));
    else if (!reference && !expectedHash)
        column->addWidget(verdict(0, t->hashRemoteNoReference(), "hash-remote-verdict"));
    else
        column->addWidget(verdict(-1, t->hashRemoteMismatch(), "hash-remote-verdict"));
    m_remoteCard->addWidget(card);
}

}  // namespace qo
