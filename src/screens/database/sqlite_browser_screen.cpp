#include "screens/database/sqlite_browser_screen.h"

#include "l10n/app_localizations.h"
#include "platform/secrets/secrets_store.h"
#include "screens/list_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/db/sql_guard.h"
#include "services/session/ssh_session.h"
#include "services/storage/journal_recorder.h"
#include "services/storage/storage_service.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/toast.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>

#include <QVBoxLayout>
#include <algorithm>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("sql browser");

QString serverKeyOf(const std::shared_ptr<SSHSession> &session) {
    if (!session) return {};
    const SSHConnection &c = session->connection;
    return c.username + QLatin1Char('@') + c.host + QLatin1Char(':') + QString::number(c.port);
}

QFrame *verticalDivider() {
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, kit::uiColors().divider);
    line->setPalette(p);
    return line;
}

QPushButton *outlinedButton(const QString &iconName, const QString &text, const char *name) {
    auto *b = new QPushButton(kit::icon(iconName), text);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(text);
    b->setAccessibleName(text);
    return b;
}

// Runs an action through the credentials prompt; a second rejection becomes a toast.
QCoro::Task<bool> guarded(QWidget *context, SqliteController *controller, std::function<QCoro::Task<void>()> action,
                          SecretsStore *secrets, DbCredentialsAsker asker) {
    const QPointer<QWidget> where(context);
    try {
        auto running = runWithDbAuth(controller, std::move(action), secrets, dbAuthPromptFor(context, asker));
        co_return co_await std::move(running);
    } catch (const DbAuthRequired &e) {
        if (where) kit::Toast::show(where, e.message());
    }
    co_return false;
}

}  // namespace

// Grid model ---------------------------------------------------------------------------------------

void DbRowsModel::setRows(QStringList columns, DbRows rows) {
    // The controller notifies often (scans, busy flags); the same result shares its data.
    if (columns == m_columns && rows.constData() == m_rows.constData() && rows.size() == m_rows.size()) return;
    beginResetModel();
    m_columns = std::move(columns);
    m_rows = std::move(rows);
    endResetModel();
}

int DbRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int DbRowsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_columns.size()); }

QVariant DbRowsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size()) return {};
    const DbRow &row = m_rows.at(index.row());
    const QString &name = m_columns.at(index.column());
    // Rows of one result share their names: the column's own place first.
    const qsizetype at = index.column() < row.keys.size() && row.keys.at(index.column()) == name
                             ? index.column()
                             : row.keys.indexOf(name);
    const bool none = row.isNull(at);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return none ? QStringLiteral("NULL") : row.text(at);
        case Qt::ForegroundRole:
            if (none) return kit::uiColors().onSurfaceDim;
            return {};
        default:
            return {};
    }
}

QVariant DbRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (section < 0 || section >= m_columns.size()) return {};
    if (role == Qt::DisplayRole) return m_columns.at(section);
    if (role == Qt::FontRole) {
        QFont f;
        f.setBold(true);
        return f;
    }
    return {};
}

QString sqlPageLabel(int offset, int rowCount, const std::optional<qint64> &totalRows) {
    if (totalRows && *totalRows == 0) return QStringLiteral("0");
    return QString::number(offset + 1) + QStringLiteral("–") + QString::number(offset + rowCount) +
           QStringLiteral(" / ") + (totalRows ? QString::number(*totalRows) : QStringLiteral("?"));
}

// Running free SQL ---------------------------------------------------------------------------------

QCoro::Task<void> confirmAndRunQuery(QWidget *context, SqliteController *controller, QString sql,
                                     JournalRecorder *journal, SecretsStore *secrets, DbCredentialsAsker asker) {
    const QPointer<QWidget> where(context);
    const QPointer<SqliteController> ctl(controller);
    const QString trimmed = sql.trimmed();
    if (trimmed.isEmpty() || !ctl || !ctl->path()) co_return;
    const bool readOnly = isReadOnlySql(trimmed);
    if (!readOnly) {
        const auto texts = AppLocalizations::of();
        // Where it will run: the server and the database, so a write never lands on the wrong one.
        QString target = ctl->serverKey().value_or(QString());
        target += (target.isEmpty() ? QString() : QStringLiteral(" · ")) + *ctl->path();
        const kit::ConfirmOptions ask{.title = texts->sqliteConfirmWriteTitle(),
                                      .text = texts->sqliteConfirmWriteBody() + QStringLiteral("\n\n") + target,
                                      .primary = texts->sqliteRun()};
        const bool yes = co_await kit::confirmAction(context, ask);
        if (!yes || !where || !ctl) co_return;
    }
    auto running = guarded(
        where, ctl,
        [ctl, trimmed]() -> QCoro::Task<void> {
            if (!ctl) co_return;
            auto query = ctl->runQuery(trimmed);
            co_await std::move(query);
        },
        secrets, asker);
    const bool ran = co_await std::move(running);
    if (readOnly || !ran || !ctl || ctl->error() || !journal) co_return;
    JournalMeta meta{{QStringLiteral("engine"), dbEngineKindName(ctl->engine().kind())},
                     {QStringLiteral("database"), ctl->path().value_or(QString())}};
    auto recording = journal->record(JournalKind::sqlWrite, trimmed, ctl->connectionId(), meta);
    co_await std::move(recording);
}

// Screen -------------------------------------------------------------------------------------------

SqliteBrowserScreen::SqliteBrowserScreen(AppState &app, SqliteBrowserOptions options, QWidget *parent)
    : QWidget(parent), m_app(app), m_options(std::move(options)) {
    setAccessibleName(AppLocalizations::of()->sqliteTitle());
    build();
    connect(&m_app, &AppState::changed, this, [this] { guardedRun(kComponent, "app changed", [this] { rebuild(); }); });
    rebuild();
}

SqliteBrowserScreen::~SqliteBrowserScreen() {
    QObject::disconnect(m_listenConnection);
    for (auto &[kind, controller] : m_serverControllers) controller->dispose();
}

SqliteController *SqliteBrowserScreen::sqliteController() const { return m_app.sqliteController(); }

SqliteController *SqliteBrowserScreen::shownController() const {
    if (m_activeServer) return m_activeServer;
    return sqliteController();
}

void SqliteBrowserScreen::build() {
    const auto texts = AppLocalizations::of();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_states = new QStackedWidget;
    m_states->addWidget(centredText(texts->sqliteNoSession(), "no-session"));

    auto *main = new QWidget;
    auto *row = new QHBoxLayout(main);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_rail = new QWidget;
    m_rail->setObjectName(QStringLiteral("sql-rail"));
    new QVBoxLayout(m_rail);
    m_rail->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_rail);
    m_railDivider = verticalDivider();
    row->addWidget(m_railDivider);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    row->addWidget(content, 1);

    // Source row, SQLite form.
    m_sqliteRow = new QWidget;
    auto *sqliteRow = new QHBoxLayout(m_sqliteRow);
    sqliteRow->setContentsMargins(0, 0, 0, 0);
    m_pathField = formLineEdit(QStringLiteral("/path/app.db"));
    m_pathField->setObjectName(QStringLiteral("sqlite-path"));
    m_pathField->setAccessibleName(texts->sqliteDbPath());
    m_pathField->setFont(monospaceFont());
    connect(m_pathField, &QLineEdit::returnPressed, this, [this] { openPath(m_pathField->text()); });
    sqliteRow->addWidget(m_pathField, 1);
    m_recent = iconButton(kit::icon(QStringLiteral("expand_more")), texts->recentPaths(), "recent-paths");
    m_recent->setPopupMode(QToolButton::InstantPopup);
    m_recent->setMenu(new QMenu(m_recent));
    connect(m_recent->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu *menu = m_recent->menu();
        menu->clear();
        QFont mono = monospaceFont();
        mono.setPointSize(12);
        for (const QString &path : m_app.sqliteDbPaths()) {
            QAction *action = menu->addAction(path);
            action->setFont(mono);
            connect(action, &QAction::triggered, this, [this, path] {
                m_pathField->setText(path);
                openPath(path);
            });
        }
    });
    sqliteRow->addWidget(m_recent);
    QToolButton *pick = iconButton(kit::icon(QStringLiteral("folder_open")), texts->sqlitePickSftp(), "pick-sftp");
    connect(pick, &QToolButton::clicked, this, [this] { pickFromSftp(); });
    sqliteRow->addWidget(pick);
    QToolButton *open = iconButton(kit::icon(QStringLiteral("play_arrow")), texts->sqliteOpen(), "open-path");
    connect(open, &QToolButton::clicked, this, [this] { openPath(m_pathField->text()); });
    sqliteRow->addWidget(open);
    column->addWidget(m_sqliteRow);

    // Source row, server form.
    m_serverRow = new QWidget;
    auto *serverRow = new QHBoxLayout(m_serverRow);
    serverRow->setContentsMargins(0, 0, 0, 0);
    auto *serverIcon = new QLabel;
    serverIcon->setPixmap(kit::icon(QStringLiteral("dns"), kit::uiColors().primary).pixmap(20, 20));
    serverRow->addWidget(serverIcon);
    auto *serverTexts = new QVBoxLayout;
    serverTexts->setSpacing(0);
    m_serverLabel = kit::plainLabel();
    m_serverLabel->setObjectName(QStringLiteral("server-source"));
    m_serverLabel->setMinimumWidth(40);
    serverTexts->addWidget(m_serverLabel);
    m_serverKeyLabel = kit::plainLabel();
    m_serverKeyLabel->setObjectName(QStringLiteral("server-key"));
    dimLabel(m_serverKeyLabel);
    serverTexts->addWidget(m_serverKeyLabel);
    serverRow->addLayout(serverTexts, 1);
    QToolButton *databases =
        iconButton(kit::icon(QStringLiteral("storage")), texts->sqlDatabases(), "server-databases");
    connect(databases, &QToolButton::clicked, this, [this] { openDatabasesScreen(); });
    serverRow->addWidget(databases);
    QToolButton *back = iconButton(kit::icon(QStringLiteral("close")), texts->dbBackToFiles(), "back-to-files");
    connect(back, &QToolButton::clicked, this, [this] { backToFiles(); });
    serverRow->addWidget(back);
    column->addWidget(m_serverRow);

    // Error banner.
    m_errorBanner = kit::plainLabel();
    m_errorBanner->setObjectName(QStringLiteral("sql-error"));
    m_errorBanner->setWordWrap(true);
    m_errorBanner->setAutoFillBackground(true);
    m_errorBanner->setContentsMargins(10, 6, 10, 6);
    m_errorBanner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_errorBanner);

    // Tools row of the narrow layout.
    m_toolsRow = new QWidget;
    auto *tools = new QHBoxLayout(m_toolsRow);
    tools->setContentsMargins(0, 0, 0, 0);
    QPushButton *toolDbs = outlinedButton(QStringLiteral("storage"), texts->sqlDatabases(), "tool-databases");
    QPushButton *toolHistory = outlinedButton(QStringLiteral("history"), texts->sqlHistory(), "tool-history");
    QPushButton *toolSnippets = outlinedButton(QStringLiteral("bookmark"), texts->sqlSnippets(), "tool-snippets");
    connect(toolDbs, &QPushButton::clicked, this, [this] { openDatabasesScreen(); });
    connect(toolHistory, &QPushButton::clicked, this, [this] { openHistoryScreen(); });
    connect(toolSnippets, &QPushButton::clicked, this, [this] { openSnippetsScreen(); });
    for (QPushButton *b : {toolDbs, toolHistory, toolSnippets}) tools->addWidget(b, 1);
    column->addWidget(m_toolsRow);

    // Open database: tables, query, table bar.
    m_openArea = new QWidget;
    auto *openColumn = new QVBoxLayout(m_openArea);
    openColumn->setContentsMargins(0, 0, 0, 0);
    openColumn->setSpacing(6);
    auto *strip = new QScrollArea;
    strip->setObjectName(QStringLiteral("table-strip"));
    strip->setFixedHeight(44);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableStrip = new QWidget;
    auto *stripLayout = new QHBoxLayout(m_tableStrip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    strip->setWidget(m_tableStrip);
    openColumn->addWidget(strip);

    auto *queryRow = new QHBoxLayout;
    m_queryField = new QPlainTextEdit;
    m_queryField->setObjectName(QStringLiteral("sql-query"));
    m_queryField->setAccessibleName(texts->sqliteQuery());
    m_queryField->setPlaceholderText(QStringLiteral("SELECT * FROM ..."));
    m_queryField->setFont(monospaceFont());
    m_queryField->setTabChangesFocus(true);
    // One line at first, growing with the text up to six.
    const auto fitQuery = [this] {
        const int line = m_queryField->fontMetrics().lineSpacing();
        const int lines = std::clamp(int(m_queryField->document()->size().height()), 1, 6);
        m_queryField->setFixedHeight(line * lines + 2 * m_queryField->frameWidth() +
                                     int(m_queryField->document()->documentMargin() * 2) + 8);
    };
    connect(m_queryField->document(), &QTextDocument::contentsChanged, this, fitQuery);
    fitQuery();
    queryRow->addWidget(m_queryField, 1);
    m_runButton = iconButton(kit::icon(QStringLiteral("send")), texts->sqliteRun(), "run-query");
    m_runButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(m_runButton, &QToolButton::clicked, this, [this] { runQuery(); });
    queryRow->addWidget(m_runButton, 0, Qt::AlignTop);
    openColumn->addLayout(queryRow);

    m_tableBar = new QWidget;
    auto *bar = new QHBoxLayout(m_tableBar);
    bar->setContentsMargins(0, 0, 0, 0);
    m_schemaButton = outlinedButton(QStringLiteral("schema"), texts->sqliteSchema(), "show-schema");
    m_rowsButton = outlinedButton(QStringLiteral("table_rows"), texts->sqliteRows(), "show-rows");
    connect(m_schemaButton, &QPushButton::clicked, this, [this] {
        const QPointer<SqliteController> c(shownController());
        guard([c]() -> QCoro::Task<void> {
            if (c) co_await c->loadSchema();
        });
    });
    connect(m_rowsButton, &QPushButton::clicked, this, [this] {
        const QPointer<SqliteController> c(shownController());
        guard([c]() -> QCoro::Task<void> {
            if (c) co_await c->loadRows();
        });
    });
    bar->addWidget(m_schemaButton);
    bar->addWidget(m_rowsButton);
    bar->addStretch(1);
    m_prevButton = iconButton(kit::icon(QStringLiteral("chevron_left")), QStringLiteral("Previous page"), "prev-page");
    m_nextButton = iconButton(kit::icon(QStringLiteral("chevron_right")), QStringLiteral("Next page"), "next-page");
    m_pageLabel = kit::plainLabel();
    m_pageLabel->setObjectName(QStringLiteral("page-label"));
    connect(m_prevButton, &QToolButton::clicked, this, [this] {
        const QPointer<SqliteController> c(shownController());
        guard([c]() -> QCoro::Task<void> {
            if (c) co_await c->prevPage();
        });
    });
    connect(m_nextButton, &QToolButton::clicked, this, [this] {
        const QPointer<SqliteController> c(shownController());
        guard([c]() -> QCoro::Task<void> {
            if (c) co_await c->nextPage();
        });
    });
    bar->addWidget(m_prevButton);
    bar->addWidget(m_pageLabel);
    bar->addWidget(m_nextButton);
    openColumn->addWidget(m_tableBar);
    column->addWidget(m_openArea);

    // Grid.
    m_gridStates = new QStackedWidget;
    auto *busy = new QWidget;
    auto *busyLayout = new QVBoxLayout(busy);
    busyLayout->addStretch(1);
    busyLayout->addWidget(busyIndicator(), 0, Qt::AlignHCenter);
    busyLayout->addStretch(1);
    m_gridStates->addWidget(busy);
    m_gridStates->addWidget(centredText(texts->sqliteNoResults(), "no-results"));
    m_grid = new QTableView;
    m_grid->setObjectName(QStringLiteral("sql-grid"));
    m_model = new DbRowsModel(m_grid);
    m_grid->setModel(m_model);
    m_grid->setPalette(kit::itemViewPaletteFor(kit::uiColors()));
    m_grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->horizontalHeader()->setDefaultSectionSize(140);
    m_grid->setWordWrap(false);
    m_grid->setTextElideMode(Qt::ElideRight);
    m_gridStates->addWidget(m_grid);
    column->addWidget(m_gridStates, 1);

    m_states->addWidget(main);
    // The tab form has no title bar; the page form sits in a frame titled "SQL".
    outer->addWidget(m_options.embedded ? static_cast<QWidget *>(m_states)
                                        : pageFrame(texts->sqliteTitle(), m_states, {}, this));
}

void SqliteBrowserScreen::syncToAppState() {
    // The SQL tab moved to another session's client: the server controllers go with the old one.
    SqliteController *current = sqliteController();
    if (current == m_knownSqlite) return;
    const bool hadOne = !m_knownSqlite.isNull() || !m_serverControllers.empty();
    m_knownSqlite = current;
    if (hadOne) {
        m_activeServer = nullptr;
        for (auto &[kind, controller] : m_serverControllers) controller->dispose();
        m_serverControllers.clear();
        m_pathPrefilled = false;
    }
    rebuildRail();
}

void SqliteBrowserScreen::followShownController() {
    SqliteController *shown = shownController();
    if (shown == m_listening) return;
    QObject::disconnect(m_listenConnection);
    m_listening = shown;
    if (shown) {
        m_listenConnection = connect(shown, &SqliteController::changed, this,
                                     [this] { guardedRun(kComponent, "controller changed", [this] { rebuild(); }); });
    }
}

void SqliteBrowserScreen::rebuild() {
    syncToAppState();
    followShownController();
    SqliteController *shown = shownController();
    m_states->setCurrentIndex(shown ? 1 : 0);
    if (!shown) return;
    SqliteController *sqlite = sqliteController();
    if (!m_pathPrefilled && sqlite && sqlite->path()) {
        m_pathField->setText(*sqlite->path());
        m_pathPrefilled = true;
    }
    const bool server = !m_activeServer.isNull();
    m_sqliteRow->setVisible(!server);
    m_serverRow->setVisible(server);
    if (server) {
        const QString text =
            dbEngineLabel(shown->engine().kind()) + QStringLiteral(" · ") + shown->path().value_or(QString());
        m_serverLabel->setText(
            fontMetrics().elidedText(text, Qt::ElideRight, std::max(80, m_serverRow->width() - 100)));
        m_serverLabel->setAccessibleName(text);
        m_serverKeyLabel->setText(shown->serverKey().value_or(QString()));
    }
    m_recent->setEnabled(!m_app.sqliteDbPaths().isEmpty());
    if (shown->error()) {
        m_errorBanner->setText(*shown->error());
        QPalette p = m_errorBanner->palette();
        p.setColor(QPalette::Window, kit::withAlpha(kit::uiColors().error, 0.22));
        p.setColor(QPalette::WindowText, kit::uiColors().onSurface);
        m_errorBanner->setPalette(p);
    }
    m_errorBanner->setVisible(shown->error().has_value());
    m_toolsRow->setVisible(!m_wide);
    m_rail->setVisible(m_wide);
    m_railDivider->setVisible(m_wide);
    m_openArea->setVisible(shown->path().has_value());
    rebuildTables();
    m_runButton->setEnabled(!shown->busy());
    const bool table = shown->selectedTable().has_value();
    m_tableBar->setVisible(table);
    m_schemaButton->setVisible(table && !shown->showingSchema());
    m_rowsButton->setVisible(table && shown->showingSchema());
    for (QWidget *w : {static_cast<QWidget *>(m_prevButton), static_cast<QWidget *>(m_nextButton),
                       static_cast<QWidget *>(m_pageLabel)}) {
        w->setVisible(table && !shown->showingSchema());
    }
    m_prevButton->setEnabled(shown->offset() >= 1);
    m_nextButton->setEnabled(shown->totalRows() && shown->offset() + SqliteController::kPageSize < *shown->totalRows());
    m_pageLabel->setText(sqlPageLabel(shown->offset(), int(shown->rows().size()), shown->totalRows()));
    updateGrid();
    if (m_railTab != 0) rebuildRail();
}

void SqliteBrowserScreen::rebuildTables() {
    SqliteController *shown = shownController();
    auto *layout = qobject_cast<QHBoxLayout *>(m_tableStrip->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
    }
    if (!shown) return;
    for (const QString &name : shown->tables()) {
        auto *chip = new QToolButton;
        chip->setObjectName(QStringLiteral("table-chip"));
        chip->setText(name);
        chip->setAccessibleName(name);
        chip->setCheckable(true);
        chip->setChecked(shown->selectedTable() == name);
        chip->setToolButtonStyle(Qt::ToolButtonTextOnly);
        if (chip->isChecked()) {
            QPalette p = chip->palette();
            p.setColor(QPalette::Button, kit::withAlpha(kit::uiColors().primary, 0.35));
            chip->setPalette(p);
        }
        const QPointer<SqliteController> c(shown);
        connect(chip, &QToolButton::clicked, this, [this, c, name] {
            guard([c, name]() -> QCoro::Task<void> {
                if (c) co_await c->openTable(name);
            });
        });
        layout->addWidget(chip);
    }
    layout->addStretch(1);
}

void SqliteBrowserScreen::updateGrid() {
    SqliteController *shown = shownController();
    if (!shown) return;
    if (shown->busy()) {
        m_gridStates->setCurrentIndex(0);
        return;
    }
    if (shown->columns().isEmpty()) {
        m_model->setRows({}, {});
        m_gridStates->setCurrentIndex(1);
        return;
    }
    m_model->setRows(shown->columns(), shown->rows());
    m_gridStates->setCurrentIndex(2);
}

void SqliteBrowserScreen::rebuildRail() {
    const auto texts = AppLocalizations::of();
    auto *layout = qobject_cast<QVBoxLayout *>(m_rail->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (!m_railExpanded) {
        m_rail->setFixedWidth(48);
        QToolButton *expand =
            iconButton(kit::icon(QStringLiteral("chevron_right")), texts->sqlDatabases(), "rail-expand");
        expand->setToolTip(QString());
        expand->setAccessibleName(QStringLiteral("expand"));
        connect(expand, &QToolButton::clicked, this, [this] {
            m_railExpanded = true;
            rebuildRail();
        });
        layout->addWidget(expand, 0, Qt::AlignHCenter);
        const QList<std::pair<QString, QString>> tabs{{QStringLiteral("storage"), texts->sqlDatabases()},
                                                      {QStringLiteral("history"), texts->sqlHistory()},
                                                      {QStringLiteral("bookmark"), texts->sqlSnippets()}};
        for (int i = 0; i < tabs.size(); ++i) {
            QToolButton *b = iconButton(kit::icon(tabs.at(i).first), tabs.at(i).second, "rail-tab");
            connect(b, &QToolButton::clicked, this, [this, i] {
                m_railExpanded = true;
                m_railTab = i;
                rebuildRail();
            });
            layout->addWidget(b, 0, Qt::AlignHCenter);
        }
        layout->addStretch(1);
        return;
    }
    m_rail->setFixedWidth(260);
    auto *head = new QWidget;
    auto *headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(6, 6, 6, 6);
    auto *segments = new kit::ChipRow(kit::ChipRow::Mode::single);
    segments->setObjectName(QStringLiteral("rail-tabs"));
    const QStringList ids{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
    const QStringList icons{QStringLiteral("storage"), QStringLiteral("history"), QStringLiteral("bookmark")};
    const QStringList tips{texts->sqlDatabases(), texts->sqlHistory(), texts->sqlSnippets()};
    for (int i = 0; i < 3; ++i) {
        QToolButton *chip = segments->addChip(ids.at(i), QString(), icons.at(i));
        chip->setToolTip(tips.at(i));
        chip->setAccessibleName(tips.at(i));
    }
    segments->setChecked(ids.at(m_railTab), true);
    connect(segments, &kit::ChipRow::changed, this, [this](const QString &id, bool checked) {
        if (!checked) return;
        m_railTab = id.toInt();
        QMetaObject::invokeMethod(
            this, [this] { rebuildRail(); }, Qt::QueuedConnection);
    });
    headLayout->addWidget(segments, 1);
    QToolButton *collapse =
        iconButton(kit::icon(QStringLiteral("chevron_left")), texts->actionClose(), "rail-collapse");
    connect(collapse, &QToolButton::clicked, this, [this] {
        m_railExpanded = false;
        QMetaObject::invokeMethod(
            this, [this] { rebuildRail(); }, Qt::QueuedConnection);
    });
    headLayout->addWidget(collapse);
    layout->addWidget(head);
    layout->addWidget(dividerLine());

    SqliteController *shown = shownController();
    QWidget *body = nullptr;
    if (m_railTab == 0) {
        SqliteController *files = sqliteController() ? sqliteController() : shown;
        const QPointer<SqliteController> ctl(files);
        const QPointer<SqliteBrowserScreen> self(this);
        const auto makePanel = [ctl, self]() -> DatabasesPanel * {
            if (!ctl) return nullptr;
            return new DatabasesPanel(
                ctl->siblings(), ctl->path(), ctl->scanningSiblings(),
                [self](const QString &path) {
                    if (!self) return;
                    self->m_pathField->setText(path);
                    self->openPath(path);
                },
                [ctl] {
                    if (ctl) launchGuarded(ctl->discoverSiblingDatabases(), kComponent);
                });
        };
        body = new DbSourceSelector(files, makePanel, sourceActions());
    } else if (m_railTab == 1) {
        const QString key = shown ? shown->historyKey().value_or(QString()) : QString();
        body = new SqlHistoryPanel(m_app.storage().getSqlHistory(key), historyActions(), m_options.clock);
    } else {
        body = new SqlSnippetsPanel(m_app.storage().getSqlSnippets(),
                                    shown ? shown->engine().kind() : DbEngineKind::sqlite, snippetActions());
    }
    layout->addWidget(body, 1);
}

DbSourceActions SqliteBrowserScreen::sourceActions() {
    const QPointer<SqliteBrowserScreen> self(this);
    DbSourceActions actions;
    actions.serverFor = [self](DbEngineKind kind) -> SqliteController * {
        return self ? self->serverController(kind) : nullptr;
    };
    actions.onOpenServer = [self](SqliteController *controller, const QString &database) {
        if (self) self->onOpenServer(controller, database);
    };
    actions.secrets = &m_app.storage().secrets();
    actions.asker = m_options.asker;
    return actions;
}

SqlHistoryActions SqliteBrowserScreen::historyActions() {
    const QPointer<SqliteBrowserScreen> self(this);
    SqlHistoryActions actions;
    actions.onLoad = [self](const QString &sql) {
        if (self) self->loadSql(sql);
    };
    SqliteController *shown = shownController();
    const QString key = shown ? shown->historyKey().value_or(QString()) : QString();
    StorageService *storage = &m_app.storage();
    actions.onClear = [self, storage, key]() -> QCoro::Task<void> {
        return [](QPointer<SqliteBrowserScreen> self, StorageService *storage, QString key) -> QCoro::Task<void> {
            auto clearing = storage->clearSqlHistory(key);
            co_await std::move(clearing);
            if (self) self->rebuildRail();
        }(self, storage, key);
    };
    return actions;
}

SqlSnippetActions SqliteBrowserScreen::snippetActions() {
    const QPointer<SqliteBrowserScreen> self(this);
    StorageService *storage = &m_app.storage();
    SqlSnippetActions actions;
    actions.onLoad = [self](const QString &sql) {
        if (self) self->loadSql(sql);
    };
    actions.onSave = [self, storage](SqlSnippet snippet) -> QCoro::Task<void> {
        return
            [](QPointer<SqliteBrowserScreen> self, StorageService *storage, SqlSnippet snippet) -> QCoro::Task<void> {
                auto saving = storage->saveSqlSnippet(snippet);
                co_await std::move(saving);
                if (self) self->rebuildRail();
            }(self, storage, std::move(snippet));
    };
    actions.onDelete = [self, storage](QString id) -> QCoro::Task<void> {
        return [](QPointer<SqliteBrowserScreen> self, StorageService *storage, QString id) -> QCoro::Task<void> {
            auto deleting = storage->deleteSqlSnippet(id);
            co_await std::move(deleting);
            if (self) self->rebuildRail();
        }(self, storage, std::move(id));
    };
    return actions;
}

void SqliteBrowserScreen::loadSql(const QString &sql) {
    m_queryField->setPlainText(sql);
    QTextCursor cursor = m_queryField->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_queryField->setTextCursor(cursor);
    m_queryField->setFocus();
}

SqliteController *SqliteBrowserScreen::serverController(DbEngineKind kind) {
    if (const auto it = m_serverControllers.find(kind); it != m_serverControllers.end()) return it->second.get();
    const std::shared_ptr<SSHSession> session = m_app.activeSession();
    std::shared_ptr<const DbEngine> engine;
    if (kind == DbEngineKind::mysql) {
        const SqliteController *sqlite = sqliteController();
        const QString client =
            sqlite && sqlite->probeResult() ? sqlite->probeResult()->mysqlClient : QStringLiteral("mysql");
        engine = std::make_shared<MysqlEngine>(client);
    } else {
        engine = std::make_shared<PostgresEngine>();
    }
    // The server of the SQL tab: the client the SQLite controller runs on, else the active session's.
    std::shared_ptr<SshClient> client =
        sqliteController() ? sqliteController()->client() : (session ? session->client : nullptr);
    std::optional<QString> serverKey = sqliteController() ? sqliteController()->serverKey() : std::nullopt;
    if (!sqliteController() && session) serverKey = serverKeyOf(session);
    auto controller = std::make_unique<SqliteController>(std::move(client), serverKey, m_app.storage(), std::nullopt,
                                                         nullptr, std::move(engine));
    if (m_options.serverControllerMade) m_options.serverControllerMade(*controller);
    SqliteController *raw = controller.get();
    m_serverControllers[kind] = std::move(controller);
    return raw;
}

void SqliteBrowserScreen::onOpenServer(SqliteController *controller, const QString &) {
    m_activeServer = controller;
    rebuild();
    rebuildRail();
}

void SqliteBrowserScreen::backToFiles() {
    m_activeServer = nullptr;
    rebuild();
    rebuildRail();
}

void SqliteBrowserScreen::openPath(const QString &path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) return;
    if (m_activeServer) {
        m_activeServer = nullptr;
        rebuildRail();
    }
    m_app.addSqliteDbPath(trimmed);
    SqliteController *target = sqliteController() ? sqliteController() : shownController();
    if (!target) return;
    launchGuarded(target->open(trimmed, AppLocalizations::of()->sqliteNotInstalled()), kComponent);
    rebuild();
}

void SqliteBrowserScreen::guard(std::function<QCoro::Task<void>()> action) {
    launchGuarded(
        [](QPointer<QWidget> where, QPointer<SqliteController> c, std::function<QCoro::Task<void>()> action,
           SecretsStore *secrets, DbCredentialsAsker asker) -> QCoro::Task<void> {
            if (!c) co_return;
            auto running = guarded(where, c, std::move(action), secrets, std::move(asker));
            co_await std::move(running);
        }(this, shownController(), std::move(action), &m_app.storage().secrets(), m_options.asker),
        kComponent);
}

void SqliteBrowserScreen::runQuery() {
    launchGuarded(
        [](QPointer<SqliteBrowserScreen> self, QCoro::Task<void> running) -> QCoro::Task<void> {
            co_await std::move(running);
            // The history entry is stored after the grid was shown: the history rail catches up.
            if (self && self->m_railTab == 1) self->rebuildRail();
        }(this, confirmAndRunQuery(this, shownController(), m_queryField->toPlainText(), &m_app.journal(),
                                   &m_app.storage().secrets(), m_options.asker)),
        kComponent);
}

void SqliteBrowserScreen::pickFromSftp() {
    if (!m_options.sftpPicker) return;
    const QPointer<SqliteBrowserScreen> self(this);
    QWidget *page = m_options.sftpPicker([self](const QString &path) {
        if (!self) return;
        self->m_pathField->setText(path);
        self->openPath(path);
    });
    if (page) pushPage(this, page);
}

void SqliteBrowserScreen::openDatabasesScreen() {
    SqliteController *files = sqliteController() ? sqliteController() : shownController();
    if (!files) return;
    const QPointer<SqliteBrowserScreen> self(this);
    auto *page = new DatabasesScreen(
        files,
        [self](const QString &path) {
            if (!self) return;
            self->m_pathField->setText(path);
            self->openPath(path);
        },
        sourceActions());
    connect(page, &QObject::destroyed, this, [this] { rebuild(); });
    pushPage(this, page);
}

void SqliteBrowserScreen::openHistoryScreen() {
    SqliteController *shown = shownController();
    const QString key = shown ? shown->historyKey().value_or(QString()) : QString();
    StorageService *storage = &m_app.storage();
    const QPointer<SqliteBrowserScreen> self(this);
    SqlHistoryActions actions;
    actions.onLoad = [self](const QString &sql) {
        if (self) self->loadSql(sql);
    };
    actions.onClear = [storage, key] { return storage->clearSqlHistory(key); };
    auto *page = new SqlHistoryScreen([storage, key] { return storage->getSqlHistory(key); }, actions, m_options.clock);
    connect(page, &QObject::destroyed, this, [this] { rebuild(); });
    pushPage(this, page);
}

void SqliteBrowserScreen::openSnippetsScreen() {
    SqliteController *shown = shownController();
    StorageService *storage = &m_app.storage();
    const QPointer<SqliteBrowserScreen> self(this);
    SqlSnippetActions actions;
    actions.onLoad = [self](const QString &sql) {
        if (self) self->loadSql(sql);
    };
    actions.onSave = [storage](SqlSnippet snippet) { return storage->saveSqlSnippet(std::move(snippet)); };
    actions.onDelete = [storage](QString id) { return storage->deleteSqlSnippet(std::move(id)); };
    auto *page = new SqlSnippetsScreen([storage] { return storage->getSqlSnippets(); }, actions,
                                       shown ? shown->engine().kind() : DbEngineKind::sqlite);
    connect(page, &QObject::destroyed, this, [this] { rebuild(); });
    pushPage(this, page);
}

void SqliteBrowserScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const bool wide = window()->width() >= kWideFrom;
    if (wide == m_wide) return;
    m_wide = wide;
    rebuild();
}

}  // namespace qo
