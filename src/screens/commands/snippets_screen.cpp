#include "screens/commands/snippets_screen.h"

#include "l10n/app_localizations.h"
#include "screens/commands/command_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/commands/snippet_template.h"
#include "widgets/desktop_panel.h"
#include "widgets/dialog_kit.h"
#include "widgets/focus_list_tile.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace qo {

namespace {

using namespace Qt::StringLiterals;
using commandparts::iconButton;
using commandparts::labelled;
const QString kComponent = u"snippets"_s;

}  // namespace

SnippetsScreen::SnippetsScreen(AppState &app, SnippetsScreenOptions options, QWidget *parent)
    : QWidget(parent), m_app(app), m_options(std::move(options)) {
    setObjectName(u"snippets-screen"_s);
    const auto t = AppLocalizations::of();
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(&column, {12, 12, 12, 12}, 8);
    m_list = column;

    m_add = iconButton(u"snippet-add"_s, u"add"_s, t->snippetNew());
    connect(m_add, &QToolButton::clicked, this,
            [this] { guardedRun(kComponent, "new snippet", [&] { editSnippet(this, m_app, std::nullopt); }); });

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(scroll, 1);
    auto *addRow = new QHBoxLayout;
    addRow->setContentsMargins(12, 4, 12, 12);
    addRow->addStretch(1);
    addRow->addWidget(m_add);
    bodyLayout->addLayout(addRow);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_options.embedded ? body : pageFrame(t->menuSnippets(), body, {}));

    connect(&m_app, &AppState::changed, this, [this] { guardedRun(kComponent, "rebuild", [&] { rebuild(); }); });
    rebuild();
}

void SnippetsScreen::rebuild() {
    const auto t = AppLocalizations::of();
    clearLayout(m_list);
    const QList<Snippet> &snippets = m_app.snippets();
    if (snippets.isEmpty()) {
        commandparts::addEmptyState(m_list, u"bolt"_s, u"snippets-empty-icon"_s, t->snippetEmpty(), u"snippets-empty"_s,
                                    t->snippetEmptyHint());
        return;
    }
    bool first = true;
    for (const Snippet &s : snippets) {
        m_list->addWidget(entry(s, first));
        first = false;
    }
    m_list->addStretch(1);
}

QWidget *SnippetsScreen::entry(const Snippet &snippet, bool first) {
    const auto t = AppLocalizations::of();
    auto *card = new QFrame;
    card->setObjectName(u"snippet-card-"_s + snippet.id);
    card->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 8, 8);
    auto *bolt = kit::plainLabel(card);
    bolt->setPixmap(kit::icon(u"bolt"_s, kit::uiColors().warning).pixmap(20, 20));
    row->addWidget(bolt);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *name = kit::plainLabel(snippet.name, card);
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    texts->addWidget(name);
    QLabel *line = kit::plainLabel(card);
    QFont mono = monospaceFont();
    mono.setPixelSize(12);
    line->setFont(mono);
    const QString firstLine = snippet.body.section(u'\n', 0, 0);
    line->setText(QFontMetrics(mono).elidedText(firstLine, Qt::ElideRight, 360));
    line->setToolTip(kit::plainToolTip(firstLine));
    dimLabel(line);
    texts->addWidget(line);
    row->addLayout(texts, 1);

    QPointer<SnippetsScreen> self(this);
    if (m_options.actions) {
        QToolButton *paste = iconButton(pasteKey(snippet.id), u"input"_s, t->snippetPaste());
        connect(paste, &QToolButton::clicked, this,
                [this, snippet] { launchGuarded(pasteOrRun(snippet, false), kComponent); });
        row->addWidget(paste);
        QToolButton *run = iconButton(runKey(snippet.id), u"play_arrow"_s, t->snippetRunAction());
        connect(run, &QToolButton::clicked, this,
                [this, snippet] { launchGuarded(pasteOrRun(snippet, true), kComponent); });
        row->addWidget(run);
    }
    const QList<std::pair<QString, QString>> entries{{u"edit"_s, t->actionEdit()}, {u"delete"_s, t->actionDelete()}};
    const QStringList icons{u"edit"_s, u"delete"_s};
    auto onMenu = [self, snippet](const QString &choice) {
        if (!self) return;
        if (choice == u"edit"_s) editSnippet(self, self->m_app, snippet);
        if (choice == u"delete"_s) launchGuarded(self->confirmDelete(snippet), kComponent);
    };
    QToolButton *more = cardMenuButton(snippet.name, entries, this, onMenu, icons);
    more->setObjectName(u"snippet-menu-"_s + snippet.id);
    row->addWidget(more);

    QWidget *inner = m_options.pickerMode ? card : cardRowWithMenu(card, this, entries, onMenu, icons);
    auto activate = [self, snippet] {
        if (!self) return;
        if (self->m_options.pickerMode) {
            launchGuarded(self->pick(snippet), kComponent);
        } else {
            editSnippet(self, self->m_app, snippet);
        }
    };
    std::function<void()> secondary;
    if (m_options.actions) {
        secondary = [self, snippet] {
            if (self) launchGuarded(self->pasteOrRun(snippet, true), kComponent);
        };
    }
    auto *tile = new FocusListTile(inner, activate, first, secondary);
    tile->setObjectName(u"snippet-entry-"_s + snippet.id);
    tile->setAccessibleName(snippet.name);
    return tile;
}

QCoro::Task<void> SnippetsScreen::pick(Snippet snippet) {
    QPointer<SnippetsScreen> self(this);
    auto asking = promptVariables(this, snippet, AppLocalizations::of()->snippetInsertAction());
    const std::optional<QString> text = co_await std::move(asking);
    if (!text || !self) co_return;
    finishPicker(self, self->m_result, *text);
}

QCoro::Task<void> SnippetsScreen::pasteOrRun(Snippet snippet, bool run) {
    if (!m_options.actions) co_return;
    QPointer<SnippetsScreen> self(this);
    const SnippetActions actions = *m_options.actions;
    const bool picker = m_options.pickerMode;
    const auto t = AppLocalizations::of();
    auto asking = promptVariables(this, snippet, run ? t->snippetRunAction() : t->snippetPaste());
    const std::optional<QString> text = co_await std::move(asking);
    if (!text) co_return;
    auto acting = run ? actions.run(snippet, *text) : actions.insert(snippet, *text);
    co_await std::move(acting);
    // The text is in already: a picker closes without handing it over a second time.
    if (picker && self) closePage(self);
}

QCoro::Task<void> SnippetsScreen::confirmDelete(Snippet snippet) {
    QPointer<SnippetsScreen> self(this);
    const auto t = AppLocalizations::of();
    const kit::ConfirmOptions ask{.title = t->actionDelete(),
                                  .text = t->deleteConfirm(snippet.name),
                                  .primary = t->actionDelete(),
                                  .destructive = true};
    const bool yes = co_await kit::confirmAction(this, ask);
    if (!yes || !self) co_return;
    launchSave(self->m_app.deleteSnippet(snippet.id), kComponent, self);
}

QCoro::Task<std::optional<QString>> SnippetsScreen::promptVariables(QWidget *context, Snippet snippet,
                                                                    QString confirmLabel) {
    const QStringList names = SnippetTemplate::extractVariables(snippet.body);
    if (names.isEmpty()) co_return snippet.body;
    const auto t = AppLocalizations::of();
    auto values = std::make_shared<QHash<QString, QString>>();
    auto build = [names, t, confirmLabel, snippet, values](kit::ModalDialog *dialog) -> QWidget * {
        dialog->setObjectName(u"snippet-variables"_s);
        dialog->setWindowTitle(t->snippetFillVarsTitle(snippet.name));
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(20, 20, 20, 16);
        layout->setSpacing(12);
        QLabel *title = kit::plainLabel(t->snippetFillVarsTitle(snippet.name), content);
        QFont f = title->font();
        f.setWeight(QFont::DemiBold);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        title->setFont(f);
        layout->addWidget(title);
        QList<QLineEdit *> fields;
        for (const QString &name : names) {
            auto *field = new QLineEdit;
            field->setObjectName(u"snippet-var-"_s + name);
            layout->addWidget(labelled(name, field));
            fields << field;
        }
        layout->addStretch(1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(t->actionCancel());
        cancel->setObjectName(u"snippet-vars-cancel"_s);
        auto *confirm = new QPushButton(confirmLabel);
        confirm->setObjectName(u"snippet-vars-confirm"_s);
        confirm->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
        layout->addLayout(buttons);
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, names, fields, values] {
            for (int i = 0; i < names.size(); ++i) values->insert(names[i], fields[i]->text());
            dialog->done(1);
        });
        if (!fields.isEmpty()) fields.first()->setFocus();
        return content;
    };
    auto showing = kit::showAdaptiveSheetOrDialog(context, build);
    const std::optional<int> code = co_await std::move(showing);
    if (code != 1) co_return std::nullopt;
    co_return SnippetTemplate::render(snippet.body, *values);
}

void SnippetsScreen::newSnippet(QWidget *context, AppState &app) { editSnippet(context, app, std::nullopt); }

void SnippetsScreen::newSnippetWithBody(QWidget *context, AppState &app, const QString &body) {
    editSnippet(context, app, std::nullopt, body);
}

void SnippetsScreen::editSnippet(QWidget *context, AppState &app, std::optional<Snippet> snippet,
                                 std::optional<QString> initialBody) {
    if (DesktopPanelController *panel = DesktopPanelController::of(context)) {
        QPointer<DesktopPanelController> guard(panel);
        panel->openDetail(new SnippetEditor(app, std::move(snippet), std::move(initialBody), true, [guard] {
            if (guard) guard->closeDetail();
        }));
        return;
    }
    pushPage(context, new SnippetEditor(app, std::move(snippet), std::move(initialBody), false, {}));
}

SnippetEditor::SnippetEditor(AppState &app, std::optional<Snippet> snippet, std::optional<QString> initialBody,
                             bool embedded, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_app(app), m_snippet(std::move(snippet)), m_embedded(embedded), m_onClose(std::move(onClose)) {
    setObjectName(u"snippet-editor"_s);
    const auto t = AppLocalizations::of();
    const QString title = m_snippet ? t->snippetEdit() : t->snippetNew();
    m_save = new QPushButton(t->actionSave());
    m_save->setObjectName(u"snippet-save"_s);
    m_save->setFlat(true);
    connect(m_save, &QPushButton::clicked, this, [this] { launchSave(save(), kComponent, this); });

    QVBoxLayout *form = nullptr;
    QScrollArea *scroll = scrollingColumn(&form, {16, 16, 16, 16}, 16);
    m_name = new QLineEdit(m_snippet ? m_snippet->name : QString());
    m_name->setObjectName(u"snippet-name"_s);
    form->addWidget(labelled(t->fieldName(), m_name));
    m_description = new QLineEdit(m_snippet ? m_snippet->description.value_or(QString()) : QString());
    m_description->setObjectName(u"snippet-description"_s);
    form->addWidget(labelled(t->macrosDescription(), m_description));
    m_body = new QPlainTextEdit(m_snippet ? m_snippet->body : initialBody.value_or(QString()));
    m_body->setObjectName(u"snippet-body"_s);
    m_body->setPlaceholderText(u"tail -n {{lines}} /var/log/{{file}}"_s);
    QFont mono = monospaceFont();
    mono.setPixelSize(13);
    m_body->setFont(mono);
    m_body->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(mono).lineSpacing();
    m_body->setMinimumHeight(lineHeight * 3 + 12);
    m_body->setMaximumHeight(lineHeight * 12 + 12);
    form->addWidget(labelled(t->snippetBodyLabel(), m_body));
    form->addStretch(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (m_embedded) {
        outer->addWidget(new DesktopPanelDetailScaffold(
            title, scroll,
            [this] {
                if (m_onClose) m_onClose();
            },
            m_save));
    } else {
        outer->addWidget(pageFrame(title, scroll, {m_save}));
    }
    if (initialBody) m_name->setFocus();
}

QCoro::Task<void> SnippetEditor::save() {
    if (m_saving) co_return;
    const QString name = m_name->text().trimmed();
    const QString body = m_body->toPlainText();
    if (name.isEmpty() || body.trimmed().isEmpty()) co_return;
    Snippet s;
    s.id = m_snippet ? m_snippet->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    s.name = name;
    s.body = body;
    s.description = trimmedOrNone(m_description->text());
    const auto save = [&] { return m_app.saveSnippet(s); };
    co_await saveThenClose(this, m_saving, save, m_embedded, m_onClose);
}

}  // namespace qo
