#include "screens/database/sql_panels.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "screens/list_parts.h"
#include "screens/screen_parts.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"

#include <QCoroTask>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("sql panels");

QLabel *mutedSmall(const QString &text, const char *name) {
    QLabel *label = smallDimLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A scrolling column of rows under the header.
QVBoxLayout *addList(QVBoxLayout *outer) {
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(&column, {0, 0, 0, 0}, 2);
    outer->addWidget(scroll, 1);
    return column;
}

// A text in the monospace face, cut to `lines` lines with an ellipsis.
QLabel *codeLabel(const QString &sql, int lines) {
    QStringList parts = sql.split(QLatin1Char('\n'));
    QString shown = parts.mid(0, lines).join(QLatin1Char('\n'));
    if (parts.size() > lines) shown += QStringLiteral("…");
    if (lines == 1) {
        auto *label = new ElidedLabel(shown);
        label->setFont(monospaceFont());
        return label;
    }
    auto *label = kit::plainLabel(shown);
    label->setFont(monospaceFont());
    label->setWordWrap(true);
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 4);
    return label;
}

QWidget *header(const QString &title, QWidget *action) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 4, 4);
    layout->addWidget(mutedSmall(title, "panel-title"), 1);
    if (action) layout->addWidget(action);
    return row;
}

}  // namespace

QString sqlRelativeTime(qint64 ts, qint64 nowMs) {
    const auto texts = AppLocalizations::of();
    const qint64 age = nowMs - ts;
    const qint64 minutes = age / 60000;
    if (minutes < 1) return texts->sftpReuploadJustNow();
    if (minutes < 60) return texts->sftpReuploadMinutesAgo(minutes);
    const qint64 hours = age / 3'600'000;
    if (hours < 24) return texts->sftpReuploadHoursAgo(hours);
    return texts->sftpReuploadDaysAgo(age / 86'400'000);
}

QList<SqlSnippet> snippetsForEngine(const QList<SqlSnippet> &all, DbEngineKind engine) {
    QList<SqlSnippet> out;
    const QString name = dbEngineKindName(engine);
    for (const SqlSnippet &s : all) {
        if (s.engine.value_or(QStringLiteral("sqlite")) == name) out << s;
    }
    return out;
}

// History ------------------------------------------------------------------------------------------

SqlHistoryPanel::SqlHistoryPanel(QList<SqlHistoryEntry> entries, SqlHistoryActions actions, Clock *clock,
                                 QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)) {
    const auto texts = AppLocalizations::of();
    Clock &time = clock ? *clock : Clock::system();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QPushButton *clear = nullptr;
    if (!entries.isEmpty()) {
        clear = new QPushButton(kit::icon(QStringLiteral("cleaning_services")), texts->sqlClearHistory());
        clear->setObjectName(QStringLiteral("clear-history"));
        clear->setFlat(true);
        connect(clear, &QPushButton::clicked, this, [this] { launchGuarded(confirmClear(), kComponent); });
    }
    layout->addWidget(header(texts->sqlHistoryTitle(), clear));
    if (entries.isEmpty()) {
        auto *empty = mutedSmall(texts->sqlHistoryEmpty(), "history-empty");
        empty->setContentsMargins(8, 4, 8, 4);
        layout->addWidget(empty);
        layout->addStretch(1);
        return;
    }
    QVBoxLayout *list = addList(layout);
    const qint64 now = time.nowUtc().millisecondsSinceEpoch();
    for (const SqlHistoryEntry &entry : entries) {
        auto *row = new RowButton;
        row->setObjectName(QStringLiteral("history-row"));
        row->setAccessibleName(entry.sql);
        auto *rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(8, 4, 8, 4);
        rowLayout->setSpacing(0);
        rowLayout->addWidget(codeLabel(entry.sql, 2));
        rowLayout->addWidget(mutedSmall(sqlRelativeTime(entry.ts, now), "history-age"));
        row->finish();
        const QString sql = entry.sql;
        connect(row, &QPushButton::clicked, this, [this, sql] {
            if (m_actions.onLoad) m_actions.onLoad(sql);
        });
        list->addWidget(row);
    }
    list->addStretch(1);
}

QCoro::Task<void> SqlHistoryPanel::confirmClear() {
    const QPointer<SqlHistoryPanel> self(this);
    const auto texts = AppLocalizations::of();
    const kit::ConfirmOptions ask{.title = texts->sqlClearHistory(),
                                  .text = texts->sqlClearHistoryConfirm(),
                                  .primary = texts->sqlClearHistory(),
                                  .destructive = true};
    const bool yes = co_await kit::confirmAction(this, ask);
    if (!yes || !self || !m_actions.onClear) co_return;
    auto clearing = m_actions.onClear();
    co_await std::move(clearing);
}

// Snippets -----------------------------------------------------------------------------------------

SqlSnippetsPanel::SqlSnippetsPanel(const QList<SqlSnippet> &snippets, DbEngineKind engine, SqlSnippetActions actions,
                                   QWidget *parent)
    : QWidget(parent), m_engine(engine), m_actions(std::move(actions)) {
    const auto texts = AppLocalizations::of();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QToolButton *add = iconButton(kit::icon(QStringLiteral("add")), texts->sqlSaveSnippet(), "add-snippet");
    connect(add, &QToolButton::clicked, this,
            [this] { launchGuarded(showSnippetDialog(this, m_engine, m_actions.onSave), kComponent); });
    layout->addWidget(header(texts->sqlSnippetsTitle(), add));
    const QList<SqlSnippet> visible = snippetsForEngine(snippets, engine);
    if (visible.isEmpty()) {
        auto *empty = mutedSmall(texts->sqlSnippetsEmpty(), "snippets-empty");
        empty->setContentsMargins(8, 4, 8, 4);
        layout->addWidget(empty);
        layout->addStretch(1);
        return;
    }
    QVBoxLayout *list = addList(layout);
    for (const SqlSnippet &snippet : visible) {
        auto *row = new RowButton;
        row->setObjectName(QStringLiteral("snippet-row"));
        row->setAccessibleName(snippet.name);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 4, 4, 4);
        auto *texts2 = new QVBoxLayout;
        texts2->setSpacing(0);
        texts2->addWidget(new ElidedLabel(snippet.name));
        texts2->addWidget(codeLabel(snippet.sql, 1));
        rowLayout->addLayout(texts2, 1);
        QToolButton *remove =
            iconButton(kit::icon(QStringLiteral("delete_outline")), texts->sqlDeleteSnippet(), "delete-snippet");
        const QString id = snippet.id;
        connect(remove, &QToolButton::clicked, this, [this, id] { launchGuarded(confirmDelete(id), kComponent); });
        rowLayout->addWidget(remove);
        row->finish();
        const QString sql = snippet.sql;
        connect(row, &QPushButton::clicked, this, [this, sql] {
            if (m_actions.onLoad) m_actions.onLoad(sql);
        });
        list->addWidget(row);
    }
    list->addStretch(1);
}

QCoro::Task<void> SqlSnippetsPanel::confirmDelete(QString id) {
    const QPointer<SqlSnippetsPanel> self(this);
    const auto texts = AppLocalizations::of();
    const kit::ConfirmOptions ask{.title = texts->sqlDeleteSnippet(),
                                  .text = texts->sqlDeleteSnippetConfirm(),
                                  .primary = texts->sqlDeleteSnippet(),
                                  .destructive = true};
    const bool yes = co_await kit::confirmAction(this, ask);
    if (!yes || !self || !m_actions.onDelete) co_return;
    auto deleting = m_actions.onDelete(id);
    co_await std::move(deleting);
}

QCoro::Task<void> showSnippetDialog(QWidget *context, DbEngineKind engine,
                                    std::function<QCoro::Task<void>(SqlSnippet snippet)> onSave) {
    const auto texts = AppLocalizations::of();
    auto *dialog = new kit::ModalDialog(context);
    dialog->setWindowTitle(texts->sqlSaveSnippet());
    dialog->setAccessibleName(texts->sqlSaveSnippet());
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    auto *name = formLineEdit();
    name->setObjectName(QStringLiteral("snippet-name"));
    name->setAccessibleName(texts->sqlSnippetName());
    auto *sql = new QPlainTextEdit;
    sql->setObjectName(QStringLiteral("snippet-sql"));
    sql->setAccessibleName(texts->sqliteQuery());
    sql->setFont(monospaceFont());
    sql->setTabChangesFocus(true);
    const int line = sql->fontMetrics().lineSpacing();
    sql->setMinimumHeight(line * 2 + 12);
    sql->setMaximumHeight(line * 6 + 12);
    layout->addWidget(new FormField(texts->sqlSnippetName(), name));
    layout->addWidget(new FormField(texts->sqliteQuery(), sql));
    // The action key of the name field moves on to the SQL.
    QObject::connect(name, &QLineEdit::returnPressed, sql, [sql] { sql->setFocus(); });
    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(texts->actionCancel(), QDialogButtonBox::RejectRole);
    QPushButton *save = buttons->addButton(texts->sqlSaveSnippet(), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("save-snippet"));
    save->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->setContent(form);
    const QPointer<kit::ModalDialog> guard(dialog);
    QObject::connect(save, &QPushButton::clicked, dialog, [guard, name, sql, engine, onSave] {
        const QString n = name->text().trimmed();
        const QString s = sql->toPlainText().trimmed();
        // Blank input is ignored: the dialog stays as it is.
        if (n.isEmpty() || s.isEmpty()) return;
        SqlSnippet snippet;
        snippet.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        snippet.name = n;
        snippet.sql = s;
        if (engine != DbEngineKind::sqlite) snippet.engine = dbEngineKindName(engine);
        launchGuarded(
            [](QPointer<kit::ModalDialog> dialog, SqlSnippet snippet,
               std::function<QCoro::Task<void>(SqlSnippet)> onSave) -> QCoro::Task<void> {
                if (onSave) {
                    auto saving = onSave(snippet);
                    co_await std::move(saving);
                }
                if (dialog) dialog->accept();
            }(guard, snippet, onSave),
            kComponent);
    });
    name->setFocus();
    co_await runDialog(dialog);
}

// Pages --------------------------------------------------------------------------------------------

namespace {

QWidget *pageWithBody(QWidget *page, const QString &title, QWidget **body) {
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(8, 8, 8, 8);
    *body = holder;
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(title, holder, {}, page));
    return holder;
}

void replaceBody(QWidget *body, QWidget *panel) {
    auto *layout = qobject_cast<QVBoxLayout *>(body->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
    }
    layout->addWidget(panel);
}

}  // namespace

SqlHistoryScreen::SqlHistoryScreen(std::function<QList<SqlHistoryEntry>()> loader, SqlHistoryActions actions,
                                   Clock *clock, QWidget *parent)
    : QWidget(parent), m_loader(std::move(loader)), m_actions(std::move(actions)), m_clock(clock) {
    setAccessibleName(AppLocalizations::of()->sqlHistoryTitle());
    pageWithBody(this, AppLocalizations::of()->sqlHistoryTitle(), &m_body);
    m_entries = m_loader ? m_loader() : QList<SqlHistoryEntry>();
    rebuild();
}

namespace {

// The pages' actions run as plain coroutines over their arguments (never inside a lambda's
// captures, which go with the panel that a rebuild replaces).
QCoro::Task<void> awaitThen(std::function<QCoro::Task<void>()> action, std::function<void()> after) {
    if (action) {
        auto running = action();
        co_await std::move(running);
    }
    if (after) after();
}

}  // namespace

void SqlHistoryScreen::rebuild() {
    const QPointer<SqlHistoryScreen> self(this);
    SqlHistoryActions wrapped;
    wrapped.onLoad = [self](const QString &sql) {
        if (!self) return;
        if (self->m_actions.onLoad) self->m_actions.onLoad(sql);
        closePage(self);
    };
    const auto clear = m_actions.onClear;
    wrapped.onClear = [self, clear] {
        return awaitThen(clear, [self] {
            if (!self) return;
            self->m_entries = self->m_loader ? self->m_loader() : QList<SqlHistoryEntry>();
            self->rebuild();
        });
    };
    replaceBody(m_body, new SqlHistoryPanel(m_entries, wrapped, m_clock));
}

SqlSnippetsScreen::SqlSnippetsScreen(std::function<QList<SqlSnippet>()> loader, SqlSnippetActions actions,
                                     DbEngineKind engine, QWidget *parent)
    : QWidget(parent), m_loader(std::move(loader)), m_actions(std::move(actions)), m_engine(engine) {
    setAccessibleName(AppLocalizations::of()->sqlSnippetsTitle());
    pageWithBody(this, AppLocalizations::of()->sqlSnippetsTitle(), &m_body);
    m_snippets = m_loader ? m_loader() : QList<SqlSnippet>();
    rebuild();
}

void SqlSnippetsScreen::rebuild() {
    const QPointer<SqlSnippetsScreen> self(this);
    const std::function<void()> refill = [self] {
        if (!self) return;
        self->m_snippets = self->m_loader ? self->m_loader() : QList<SqlSnippet>();
        self->rebuild();
    };
    SqlSnippetActions wrapped;
    wrapped.onLoad = [self](const QString &sql) {
        if (!self) return;
        if (self->m_actions.onLoad) self->m_actions.onLoad(sql);
        closePage(self);
    };
    const auto save = m_actions.onSave;
    wrapped.onSave = [save, refill](SqlSnippet snippet) {
        std::function<QCoro::Task<void>()> action;
        if (save) action = [save, snippet] { return save(snippet); };
        return awaitThen(action, refill);
    };
    const auto remove = m_actions.onDelete;
    wrapped.onDelete = [remove, refill](QString id) {
        std::function<QCoro::Task<void>()> action;
        if (remove) action = [remove, id] { return remove(id); };
        return awaitThen(action, refill);
    };
    replaceBody(m_body, new SqlSnippetsPanel(m_snippets, m_engine, wrapped));
}

}  // namespace qo
