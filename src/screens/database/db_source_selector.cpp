#include "screens/database/db_source_selector.h"

#include "l10n/app_localizations.h"
#include "screens/list_parts.h"
#include "screens/screen_parts.h"
#include "services/db/sqlite_controller.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"

#include <QCoroTask>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("database source");

QLabel *smallMuted(const QString &text, const char *name) {
    QLabel *label = smallDimLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

QCoro::Task<std::optional<DbCredentials>> askDbCredentials(QWidget *context, DbEngineKind kind,
                                                           std::optional<QString> password) {
    const auto texts = AppLocalizations::of();
    auto *dialog = new kit::ModalDialog(context);
    dialog->setWindowTitle(texts->dbCredentialsTitle());
    dialog->setAccessibleName(texts->dbCredentialsTitle());
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    layout->addWidget(sectionLabel(texts->dbCredentialsTitle()));
    layout->addWidget(smallMuted(dbEngineLabel(kind), "db-creds-engine"));
    auto *user = formLineEdit();
    user->setObjectName(QStringLiteral("db-creds-user"));
    user->setAccessibleName(texts->dbCredentialsUser());
    auto *pass = formLineEdit();
    pass->setObjectName(QStringLiteral("db-creds-password"));
    pass->setAccessibleName(texts->dbCredentialsPassword());
    pass->setEchoMode(QLineEdit::Password);
    pass->setText(password.value_or(QString()));
    layout->addWidget(new FormField(texts->dbCredentialsUser(), user));
    layout->addWidget(new FormField(texts->dbCredentialsPassword(), pass));
    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(texts->actionCancel(), QDialogButtonBox::RejectRole);
    QPushButton *connect = buttons->addButton(texts->dbCredentialsConnect(), QDialogButtonBox::AcceptRole);
    connect->setObjectName(QStringLiteral("db-creds-connect"));
    cancel->setAutoDefault(false);
    connect->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(connect, &QPushButton::clicked, dialog, &QDialog::accept);
    // Enter in the password field submits.
    QObject::connect(pass, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog->setContent(form);
    user->setFocus();
    // The texts are read before the dialog goes (runDialog deletes it).
    std::optional<DbCredentials> answer;
    QObject::connect(dialog, &QDialog::finished, dialog, [&answer, user, pass](int result) {
        if (result == QDialog::Accepted) answer = DbCredentials{user->text(), pass->text()};
    });
    const std::optional<int> code = co_await runDialog(dialog);
    if (!code || *code != QDialog::Accepted) co_return std::nullopt;
    co_return answer;
}

DbAuthPrompt dbAuthPromptFor(QWidget *context, DbCredentialsAsker asker) {
    const QPointer<QWidget> where(context);
    DbAuthPrompt prompt;
    prompt.stillShown = [where] { return !where.isNull(); };
    prompt.ask = [where, asker](DbEngineKind kind, std::optional<QString> password) {
        if (asker) return asker(where, kind, std::move(password));
        return askDbCredentials(where, kind, std::move(password));
    };
    return prompt;
}

// Files panel --------------------------------------------------------------------------------------

QString DatabasesPanel::basename(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

DatabasesPanel::DatabasesPanel(QStringList siblings, std::optional<QString> currentPath, bool scanning,
                               std::function<void(const QString &path)> onOpenFile, std::function<void()> onRefresh,
                               QWidget *parent)
    : QWidget(parent) {
    const auto texts = AppLocalizations::of();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 4, 4, 4);
    header->addWidget(smallMuted(texts->sqlDbsInFolder(), "dbs-in-folder"), 1);
    if (scanning) {
        auto *busy = busyIndicator();
        busy->setFixedSize(16, 16);
        header->addWidget(busy);
    } else {
        QToolButton *refresh =
            iconButton(kit::icon(QStringLiteral("refresh")), texts->sqlRefresh(), "refresh-siblings");
        connect(refresh, &QToolButton::clicked, this, [onRefresh] {
            if (onRefresh) onRefresh();
        });
        header->addWidget(refresh);
    }
    layout->addLayout(header);
    const bool others = std::any_of(siblings.begin(), siblings.end(),
                                    [&currentPath](const QString &p) { return p != currentPath.value_or(QString()); });
    if (!scanning && !others) {
        auto *none = smallMuted(texts->sqlNoSiblingDbs(), "no-siblings");
        none->setContentsMargins(8, 4, 8, 4);
        layout->addWidget(none);
        layout->addStretch(1);
        return;
    }
    QVBoxLayout *list = nullptr;
    layout->addWidget(scrollingColumn(&list, {0, 0, 0, 0}, 2), 1);
    for (const QString &path : siblings) {
        const bool current = path == currentPath;
        auto *row = new RowButton;
        row->setObjectName(current ? QStringLiteral("sibling-current") : QStringLiteral("sibling"));
        row->setAccessibleName(path);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 3, 8, 3);
        auto *icon = new QLabel;
        const QColor colour = current ? kit::uiColors().primary : kit::uiColors().onSurfaceDim;
        icon->setPixmap(
            kit::icon(current ? QStringLiteral("check_circle") : QStringLiteral("storage"), colour).pixmap(18, 18));
        rowLayout->addWidget(icon);
        auto *textColumn = new QVBoxLayout;
        textColumn->setSpacing(0);
        auto *title = new ElidedLabel(basename(path));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        textColumn->addWidget(title);
        auto *subtitle = new ElidedLabel(path);
        QFont mono = monospaceFont();
        mono.setPixelSize(11);
        subtitle->setFont(mono);
        textColumn->addWidget(subtitle);
        rowLayout->addLayout(textColumn, 1);
        row->finish();
        if (current) {
            row->setCursor(Qt::ArrowCursor);
        } else {
            connect(row, &QPushButton::clicked, this, [onOpenFile, path] {
                if (onOpenFile) onOpenFile(path);
            });
        }
        list->addWidget(row);
    }
    list->addStretch(1);
}

// Source selector ----------------------------------------------------------------------------------

DbSourceSelector::DbSourceSelector(SqliteController *controller, std::function<DatabasesPanel *()> makePanel,
                                   DbSourceActions actions, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_makePanel(std::move(makePanel)), m_actions(std::move(actions)) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (controller) {
        connect(controller, &SqliteController::changed, this, [this] {
            if (m_kind == DbEngineKind::sqlite) rebuild();
        });
    }
    rebuild();
    launchGuarded(probe(), kComponent);
}

DbSourceSelector::~DbSourceSelector() = default;

QCoro::Task<void> DbSourceSelector::probe() {
    const QPointer<DbSourceSelector> self(this);
    std::optional<QList<DbEngineKind>> answer;
    if (m_controller) {
        auto probing = m_controller->probeEngines();
        answer = co_await std::move(probing);
    }
    if (!self) co_return;
    m_available = answer;
    m_probing = false;
    rebuild();
}

QList<DbEngineKind> DbSourceSelector::servers() const {
    QList<DbEngineKind> out;
    if (!m_available) return out;
    for (DbEngineKind kind : {DbEngineKind::mysql, DbEngineKind::postgres}) {
        if (m_available->contains(kind)) out << kind;
    }
    return out;
}

void DbSourceSelector::selectSource(DbEngineKind kind) {
    m_kind = kind;
    m_error.reset();
    m_databases.reset();
    rebuild();
    if (kind != DbEngineKind::sqlite) launchGuarded(loadDatabases(), kComponent);
}

SqliteController *DbSourceSelector::startServerWork() {
    SqliteController *controller = m_actions.serverFor ? m_actions.serverFor(m_kind) : nullptr;
    if (!controller) return nullptr;
    m_loading = true;
    m_error.reset();
    rebuild();
    return controller;
}

QCoro::Task<void> DbSourceSelector::loadDatabases() {
    const QPointer<DbSourceSelector> self(this);
    const QPointer<SqliteController> controller(startServerWork());
    if (!controller) co_return;
    std::optional<QStringList> result;
    std::optional<QString> error;
    try {
        QStringList names;
        auto running = runWithDbAuth(
            controller,
            [controller, &names]() -> QCoro::Task<void> {
                if (!controller) co_return;
                auto listing = controller->listDatabases();
                names = co_await std::move(listing);
            },
            m_actions.secrets, dbAuthPromptFor(this, m_actions.asker));
        if (co_await std::move(running)) result = names;
    } catch (...) {
        error = dbFailureText(std::current_exception());
    }
    if (!self) co_return;
    m_loading = false;
    m_databases = result;
    m_error = error;
    rebuild();
}

QCoro::Task<void> DbSourceSelector::openDatabase(QString name) {
    const QPointer<DbSourceSelector> self(this);
    const QPointer<SqliteController> controller(startServerWork());
    if (!controller) co_return;
    std::optional<QString> error;
    bool opened = false;
    try {
        auto running = runWithDbAuth(
            controller,
            [controller, name]() -> QCoro::Task<void> {
                if (!controller) co_return;
                auto opening = controller->openServer(name);
                co_await std::move(opening);
            },
            m_actions.secrets, dbAuthPromptFor(this, m_actions.asker));
        const bool ran = co_await std::move(running);
        // A cancelled prompt opened nothing, even though the controller already names the database.
        if (ran && controller) {
            if (controller->error()) {
                error = controller->error();
            } else {
                opened = controller->path() == name;
            }
        }
    } catch (...) {
        error = dbFailureText(std::current_exception());
    }
    if (!self) co_return;
    m_loading = false;
    m_error = error;
    rebuild();
    if (opened && controller && m_actions.onOpenServer) m_actions.onOpenServer(controller, name);
}

void DbSourceSelector::rebuild() {
    const auto texts = AppLocalizations::of();
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(4);
    if (m_probing) {
        auto *bar = busyIndicator();
        bar->setFixedHeight(2);
        bar->setMaximumWidth(QWIDGETSIZE_MAX);
        column->addWidget(bar);
    } else {
        auto *title = smallMuted(texts->dbSourceTitle(), "source-title");
        title->setContentsMargins(8, 0, 8, 0);
        column->addWidget(title);
        // The chips wrap, two to a row, so the three fit the narrow rail.
        QList<DbEngineKind> kinds{DbEngineKind::sqlite};
        kinds << servers();
        for (qsizetype first = 0; first < kinds.size(); first += 2) {
            auto *chips = new kit::ChipRow(kit::ChipRow::Mode::single);
            chips->setObjectName(QStringLiteral("source-chips"));
            for (qsizetype i = first; i < std::min(first + 2, kinds.size()); ++i) {
                const QString id = dbEngineKindName(kinds.at(i));
                chips->addChip(id, dbEngineLabel(kinds.at(i)));
                chips->setChecked(id, kinds.at(i) == m_kind);
                // A click on the chosen chip chooses it again (and lists the server's databases anew).
                connect(chips->chip(id), &QToolButton::clicked, this, [this, id] {
                    if (const auto kind = dbEngineKindFromName(id)) selectSource(*kind);
                });
            }
            column->addWidget(chips);
        }
        if (servers().isEmpty()) {
            auto *hint = smallMuted(texts->dbEnginesHint(), "engines-hint");
            hint->setContentsMargins(8, 0, 8, 0);
            column->addWidget(hint);
        }
    }
    if (m_error) {
        auto *error = kit::plainLabel(*m_error);
        error->setObjectName(QStringLiteral("source-error"));
        error->setWordWrap(true);
        error->setContentsMargins(8, 0, 8, 0);
        QPalette p = error->palette();
        p.setColor(QPalette::WindowText, kit::uiColors().error);
        error->setPalette(p);
        column->addWidget(error);
    }
    if (m_kind == DbEngineKind::sqlite) {
        if (DatabasesPanel *panel = m_makePanel ? m_makePanel() : nullptr) column->addWidget(panel, 1);
    } else if (m_loading) {
        auto *bar = busyIndicator();
        column->addWidget(bar, 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else if (!m_databases || m_databases->isEmpty()) {
        column->addStretch(1);
        column->addWidget(centredText(texts->dbNoDatabases(), "no-databases"));
        auto *refresh = new QPushButton(kit::icon(QStringLiteral("refresh")), texts->dbRefresh());
        refresh->setObjectName(QStringLiteral("reload-databases"));
        refresh->setFlat(true);
        connect(refresh, &QPushButton::clicked, this, [this] { launchGuarded(loadDatabases(), kComponent); });
        column->addWidget(refresh, 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else {
        auto *heading = smallMuted(texts->dbDatabasesOnServer(), "databases-heading");
        heading->setContentsMargins(8, 4, 8, 0);
        column->addWidget(heading);
        QVBoxLayout *list = nullptr;
        column->addWidget(scrollingColumn(&list, {0, 0, 0, 0}, 0), 1);
        for (const QString &name : *m_databases) {
            auto *row = new RowButton;
            row->setObjectName(QStringLiteral("database-row"));
            row->setAccessibleName(name);
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(8, 3, 8, 3);
            auto *icon = new QLabel;
            icon->setPixmap(kit::icon(QStringLiteral("storage"), kit::uiColors().onSurfaceDim).pixmap(18, 18));
            rowLayout->addWidget(icon);
            rowLayout->addWidget(new ElidedLabel(name), 1);
            row->finish();
            connect(row, &QPushButton::clicked, this, [this, name] { launchGuarded(openDatabase(name), kComponent); });
            list->addWidget(row);
        }
        list->addStretch(1);
    }
    m_layout->addWidget(m_content);
}

// Narrow page --------------------------------------------------------------------------------------

DatabasesScreen::DatabasesScreen(SqliteController *controller, std::function<void(const QString &path)> onOpenFile,
                                 DbSourceActions actions, QWidget *parent)
    : QWidget(parent) {
    const auto texts = AppLocalizations::of();
    setAccessibleName(texts->sqlDatabases());
    const QPointer<DatabasesScreen> self(this);
    const QPointer<SqliteController> ctl(controller);
    // Opening closes the page (after the browser got what was opened).
    const std::function<void(const QString &)> openFile = [self, onOpenFile](const QString &path) {
        if (onOpenFile) onOpenFile(path);
        if (self) closePage(self);
    };
    const auto openServer = actions.onOpenServer;
    actions.onOpenServer = [self, openServer](SqliteController *c, const QString &name) {
        if (openServer) openServer(c, name);
        if (self) closePage(self);
    };
    const auto makePanel = [ctl, openFile]() -> DatabasesPanel * {
        if (!ctl) return nullptr;
        return new DatabasesPanel(ctl->siblings(), ctl->path(), ctl->scanningSiblings(), openFile, [ctl] {
            if (ctl) launchGuarded(ctl->discoverSiblingDatabases(), kComponent);
        });
    };
    m_selector = new DbSourceSelector(controller, makePanel, std::move(actions));
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(8, 8, 8, 8);
    bodyLayout->addWidget(m_selector);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(texts->sqlDatabases(), body, {}, this));
}

}  // namespace qo
