#include "screens/files/sftp_editor_screen.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "screens/files/qsci_includes.h"
#include "platform/ssh/sftp_client.h"
#include "screens/files/code_find_panel.h"
#include "screens/screen_parts.h"
#include "services/sftp/remote_text_save.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/page_stack.h"
#include "widgets/kit/plain_text.h"


#include <QCloseEvent>
#include <QCoroTask>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("sftp_editor");

// The highlighter of a language id; none for plain text. Languages without a lexer of their own
// take the nearest one (C-like languages the C++ lexer, shell-like files the shell lexer).
QsciLexer *lexerFor(const std::optional<EditorLanguage> &language, QObject *parent) {
    if (!language) return nullptr;
    const QString &id = language->id;
    if (id == QLatin1String("python")) return new QsciLexerPython(parent);
    if (id == QLatin1String("bash") || id == QLatin1String("dockerfile")) return new QsciLexerBash(parent);
    if (id == QLatin1String("yaml")) return new QsciLexerYAML(parent);
    if (id == QLatin1String("json")) return new QsciLexerJSON(parent);
    if (id == QLatin1String("javascript") || id == QLatin1String("typescript")) return new QsciLexerJavaScript(parent);
    if (id == QLatin1String("csharp")) return new QsciLexerCSharp(parent);
    if (id == QLatin1String("java") || id == QLatin1String("kotlin")) return new QsciLexerJava(parent);
    if (id == QLatin1String("c") || id == QLatin1String("cpp") || id == QLatin1String("go") ||
        id == QLatin1String("rust") || id == QLatin1String("swift") || id == QLatin1String("dart"))
        return new QsciLexerCPP(parent);
    if (id == QLatin1String("ruby")) return new QsciLexerRuby(parent);
    if (id == QLatin1String("php")) return new QsciLexerHTML(parent);
    if (id == QLatin1String("markdown")) return new QsciLexerMarkdown(parent);
    if (id == QLatin1String("xml")) return new QsciLexerXML(parent);
    if (id == QLatin1String("css") || id == QLatin1String("scss")) return new QsciLexerCSS(parent);
    if (id == QLatin1String("sql")) return new QsciLexerSQL(parent);
    if (id == QLatin1String("ini") || id == QLatin1String("properties")) return new QsciLexerProperties(parent);
    if (id == QLatin1String("diff")) return new QsciLexerDiff(parent);
    return nullptr;
}

// The Atom One Dark and Atom One Light colours, given to each style of a lexer by what the style
// describes, so every language reads alike.
struct HighlightStyle {
    QColor background, foreground, comment, keyword, string, number, function, operatorColour, tag, deleted;
};

HighlightStyle atomOne(bool dark) {
    if (dark)
        return {QColor(0x28, 0x2c, 0x34), QColor(0xab, 0xb2, 0xbf), QColor(0x5c, 0x63, 0x70), QColor(0xc6, 0x78, 0xdd),
                QColor(0x98, 0xc3, 0x79), QColor(0xd1, 0x9a, 0x66), QColor(0x61, 0xae, 0xef), QColor(0x56, 0xb6, 0xc2),
                QColor(0xe0, 0x6c, 0x75), QColor(0xe0, 0x6c, 0x75)};
    return {QColor(0xfa, 0xfa, 0xfa), QColor(0x38, 0x3a, 0x42), QColor(0xa0, 0xa1, 0xa7), QColor(0xa6, 0x26, 0xa4),
            QColor(0x50, 0xa1, 0x4f), QColor(0x98, 0x68, 0x01), QColor(0x40, 0x78, 0xf2), QColor(0x01, 0x84, 0xbc),
            QColor(0xe4, 0x56, 0x49), QColor(0xe4, 0x56, 0x49)};
}

QColor colourForStyle(const QString &description, const HighlightStyle &s) {
    const QString d = description.toLower();
    if (d.contains(QLatin1String("comment"))) return s.comment;
    if (d.contains(QLatin1String("keyword")) || d.contains(QLatin1String("preprocessor")) ||
        d.contains(QLatin1String("directive")))
        return s.keyword;
    if (d.contains(QLatin1String("string")) || d.contains(QLatin1String("character")) ||
        d.contains(QLatin1String("here document")) || d.contains(QLatin1String("added")))
        return s.string;
    if (d.contains(QLatin1String("number"))) return s.number;
    if (d.contains(QLatin1String("function")) || d.contains(QLatin1String("class")) ||
        d.contains(QLatin1String("method")) || d.contains(QLatin1String("header")) ||
        d.contains(QLatin1String("section")))
        return s.function;
    if (d.contains(QLatin1String("operator")) || d.contains(QLatin1String("scalar")) ||
        d.contains(QLatin1String("variable")) || d.contains(QLatin1String("key")))
        return s.operatorColour;
    if (d.contains(QLatin1String("tag")) || d.contains(QLatin1String("attribute"))) return s.tag;
    if (d.contains(QLatin1String("removed")) || d.contains(QLatin1String("deleted"))) return s.deleted;
    return s.foreground;
}

void styleLexer(QsciLexer *lexer, const HighlightStyle &s, const QFont &font) {
    lexer->setDefaultPaper(s.background);
    lexer->setDefaultColor(s.foreground);
    lexer->setDefaultFont(font);
    for (int style = 0; style < 128; ++style) {
        const QString description = lexer->description(style);
        if (description.isEmpty()) continue;
        lexer->setPaper(s.background, style);
        lexer->setFont(font, style);
        lexer->setColor(colourForStyle(description, s), style);
    }
}

QToolButton *toolButton(const char16_t *iconName, const QString &tip, const char *name, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(kit::icon(iconName));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    return b;
}

QLabel *strip(const char *name, QWidget *parent) {
    auto *label = kit::plainLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(16, 8, 16, 8);
    label->setAutoFillBackground(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

void tint(QLabel *label, const QColor &colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::Window, kit::withAlpha(colour, 0.18));
    p.setColor(QPalette::WindowText, kit::uiColors().onSurface);
    label->setPalette(p);
}

}  // namespace

SftpEditorScreen::SftpEditorScreen(SftpClient &sftp, QString remotePath, QByteArray bytes,
                                   std::function<void(qint64)> onSaved, QWidget *parent)
    : QWidget(parent), m_sftp(&sftp), m_path(std::move(remotePath)), m_onSaved(std::move(onSaved)),
      m_state(SftpEditorState::fromBytes(bytes)), m_lineEnding(m_state.lineEnding),
      m_language(languageForPath(m_path)) {
    setObjectName(QStringLiteral("sftp-editor"));
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();

    // Title bar: the title with the path below it, Save on the right.
    auto *titles = new QWidget(this);
    auto *titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    auto *title = kit::plainLabel(t->sftpEditorTitle(), titles);
    title->setObjectName(QStringLiteral("sftp-editor-title"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto *path = kit::plainLabel(m_path, titles);
    path->setObjectName(QStringLiteral("sftp-editor-path"));
    QFont pathFont = monospaceFont();
    pathFont.setPointSize(11);
    path->setFont(pathFont);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dimLabel(path);
    titleColumn->addWidget(title);
    titleColumn->addWidget(path);

    m_save = new QToolButton(this);
    m_save->setObjectName(QStringLiteral("sftp-editor-save"));
    m_save->setText(t->actionSave());
    m_save->setAccessibleName(t->actionSave());
    m_save->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_save->setShortcut(QKeySequence::Save);
    connect(m_save, &QToolButton::clicked, this, [this] { launchGuarded(save(), kComponent); });

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("page-title-bar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 12, 8);
    // The title bar's back button leaves as any request to close does: with the discard question
    // while there are edits.
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("sftp-editor-back"));
    back->setIcon(kit::icon(u"arrow_back"));
    back->setAutoRaise(true);
    back->setToolTip(kit::backText());
    back->setAccessibleName(kit::backText());
    connect(back, &QToolButton::clicked, this, [this] { requestClose(); });
    barRow->addWidget(back);
    barRow->addWidget(titles, 1);
    barRow->addWidget(m_save);

    m_errorStrip = strip("sftp-editor-error", this);
    tint(m_errorStrip, c.error);
    auto *undecodable = strip("sftp-editor-undecodable", this);
    tint(undecodable, c.warning);
    undecodable->setText(t->sftpEditorUndecodableWarning());
    undecodable->setVisible(m_state.hadUndecodableBytes);

    // The editor itself.
    m_editor = new QsciScintilla(this);
    m_editor->setObjectName(QStringLiteral("sftp-editor-text"));
    m_editor->setAccessibleName(t->sftpEditorTitle());
    m_editor->setUtf8(true);
    m_editor->setEolMode(QsciScintilla::EolUnix);
    m_editor->setEolVisibility(false);
    // Text size 13 px; QScintilla takes sizes in points.
    QFont textFont = monospaceFont();
    textFont.setPointSizeF(13.0 * 72.0 / 96.0);
    m_editor->setFont(textFont);
    const HighlightStyle highlight = atomOne(c.dark);
    if (QsciLexer *lexer = lexerFor(m_language, m_editor)) {
        styleLexer(lexer, highlight, textFont);
        m_editor->setLexer(lexer);
    } else {
        m_editor->setPaper(highlight.background);
        m_editor->setColor(highlight.foreground);
    }
    m_editor->setCaretForegroundColor(highlight.foreground);
    m_editor->setSelectionBackgroundColor(kit::withAlpha(c.primary, 0.45));
    m_editor->setMarginType(0, QsciScintilla::NumberMargin);
    m_editor->setMarginsFont(textFont);
    m_editor->setMarginsBackgroundColor(highlight.background);
    m_editor->setMarginsForegroundColor(highlight.comment);
    m_editor->setFolding(QsciScintilla::BoxedTreeFoldStyle, 1);
    m_editor->setFoldMarginColors(highlight.background, highlight.background);
    // Fold markers in the comment colour instead of Scintilla's black.
    for (int marker = QsciScintillaBase::SC_MARKNUM_FOLDEREND; marker <= int(QsciScintillaBase::SC_MARKNUM_FOLDEROPEN); ++marker) {
        m_editor->SendScintilla(QsciScintillaBase::SCI_MARKERSETFORE, marker, highlight.background);
        m_editor->SendScintilla(QsciScintillaBase::SCI_MARKERSETBACK, marker, highlight.comment);
    }
    // The sideways scroll bar only when a line is wider than the view.
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
    m_editor->setIndentationsUseTabs(false);
    m_editor->setIndentationWidth(4);
    m_editor->setTabWidth(4);
    m_editor->setAutoIndent(true);
    m_editor->setBraceMatching(QsciScintilla::SloppyBraceMatch);
    m_editor->setText(m_state.text);
    m_editor->setModified(false);
    m_editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    m_editor->setMarginWidth(0, QStringLiteral("00%1").arg(m_editor->lines()));

    m_find = new EditorFindController(m_editor, this);
    m_findPanel = new CodeFindPanelView(*m_find, this);

    // Toolbar, 42 high.
    auto *toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("sftp-editor-toolbar"));
    toolbar->setFixedHeight(42);
    auto *tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(8, 0, 8, 0);
    tools->setSpacing(2);
    auto *indent = toolButton(u"format_indent_increase", t->editorIndent(), "editor-indent", toolbar);
    auto *outdent = toolButton(u"format_indent_decrease", t->editorOutdent(), "editor-outdent", toolbar);
    auto *find = toolButton(u"search", t->editorFind(), "editor-find", toolbar);
    auto *replace = toolButton(u"find_replace", t->editorReplace(), "editor-replace", toolbar);
    auto *goTo = toolButton(u"format_list_numbered", t->editorGoToLine(), "editor-go-to-line", toolbar);
    auto *undo = toolButton(u"undo", t->editorUndo(), "editor-undo", toolbar);
    auto *redo = toolButton(u"redo", t->editorRedo(), "editor-redo", toolbar);
    find->setShortcut(QKeySequence::Find);
    replace->setShortcut(QKeySequence::Replace);
    goTo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    for (QToolButton *b : {indent, outdent, find, replace, goTo, undo, redo}) tools->addWidget(b);
    tools->addStretch(1);
    m_endingButton = new QToolButton(toolbar);
    m_endingButton->setObjectName(QStringLiteral("editor-line-ending"));
    m_endingButton->setToolTip(t->editorLineEnding());
    m_endingButton->setAccessibleName(t->editorLineEnding());
    m_endingButton->setPopupMode(QToolButton::InstantPopup);
    auto *endings = new QMenu(m_endingButton);
    for (LineEnding ending : kLineEndings) {
        QAction *a = endings->addAction(lineEndingLabel(ending));
        a->setCheckable(true);
        a->setData(int(ending));
        connect(a, &QAction::triggered, this, [this, ending] { setLineEnding(ending); });
    }
    connect(endings, &QMenu::aboutToShow, this, [this, endings] {
        for (QAction *a : endings->actions()) a->setChecked(a->data().toInt() == int(m_lineEnding));
    });
    m_endingButton->setMenu(endings);
    tools->addWidget(m_endingButton);

    connect(indent, &QToolButton::clicked, this, [this] { shiftSelectedLines(true); });
    connect(outdent, &QToolButton::clicked, this, [this] { shiftSelectedLines(false); });
    connect(find, &QToolButton::clicked, this, [this] {
        m_find->open(false);
        m_findPanel->findField()->setFocus();
        m_findPanel->findField()->selectAll();
    });
    connect(replace, &QToolButton::clicked, this, [this] {
        m_find->open(true);
        m_findPanel->findField()->setFocus();
    });
    connect(goTo, &QToolButton::clicked, this, [this] { launchGuarded(askGoToLine(), kComponent); });
    connect(undo, &QToolButton::clicked, m_editor, &QsciScintilla::undo);
    connect(redo, &QToolButton::clicked, m_editor, &QsciScintilla::redo);

    // Status bar, 24 high.
    auto *status = new QWidget(this);
    status->setObjectName(QStringLiteral("sftp-editor-status"));
    status->setFixedHeight(24);
    status->setAutoFillBackground(true);
    QPalette sp = status->palette();
    sp.setColor(QPalette::Window, c.surfaceHigh);
    status->setPalette(sp);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(12, 0, 12, 0);
    m_statusLeft = kit::plainLabel(status);
    m_statusLeft->setObjectName(QStringLiteral("sftp-editor-status-position"));
    m_statusRight = kit::plainLabel(status);
    m_statusRight->setObjectName(QStringLiteral("sftp-editor-status-file"));
    for (QLabel *l : {m_statusLeft, m_statusRight}) {
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        l->setFont(f);
    }
    statusRow->addWidget(m_statusLeft);
    statusRow->addStretch(1);
    statusRow->addWidget(m_statusRight);

    // The find panel sits above the text at the right; the text moves down by its height.
    auto *findRow = new QHBoxLayout;
    findRow->setContentsMargins(0, 0, 0, 0);
    findRow->addStretch(1);
    findRow->addWidget(m_findPanel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_errorStrip);
    layout->addWidget(undecodable);
    layout->addWidget(toolbar);
    layout->addLayout(findRow);
    layout->addWidget(m_editor, 1);
    layout->addWidget(status);

    connect(m_editor, &QsciScintilla::textChanged, this, [this] {
        const bool dirty = m_editor->text() != m_state.text;
        if (dirty != m_dirty) {
            m_dirty = dirty;
            refresh();
        }
        updateStatus();
    });
    connect(m_editor, &QsciScintilla::cursorPositionChanged, this, [this] { updateStatus(); });
    connect(m_find, &EditorFindController::changed, this, [this] {
        if (!m_find->isOpen()) m_editor->setFocus();
    });
    refresh();
    updateStatus();
    m_editor->setFocus();
}

SftpEditorScreen::~SftpEditorScreen() = default;

bool SftpEditorScreen::isDirty() const { return m_dirty; }

void SftpEditorScreen::setLineEnding(LineEnding ending) {
    m_lineEnding = ending;
    refresh();
    updateStatus();
}

void SftpEditorScreen::refresh() {
    m_save->setEnabled(m_dirty && !m_saving);
    m_save->setIcon(kit::icon(m_saving ? u"hourglass_empty" : u"save"));
    m_endingButton->setText(lineEndingLabel(m_lineEnding));
    m_errorStrip->setText(m_error);
    m_errorStrip->setVisible(!m_error.isEmpty());
}

void SftpEditorScreen::updateStatus() {
    const auto t = AppLocalizations::of();
    int line = 0, index = 0;
    m_editor->getCursorPosition(&line, &index);
    // The column counts characters, not the editor's bytes.
    const int column = int(QString::fromUtf8(m_editor->text(line).toUtf8().left(index)).size());
    m_statusLeft->setText(QStringLiteral("%1 %2, %3 %4    %5 %6")
                              .arg(t->editorStatusLine())
                              .arg(line + 1)
                              .arg(t->editorStatusCol())
                              .arg(column + 1)
                              .arg(m_editor->lines())
                              .arg(t->editorStatusLines()));
    m_statusRight->setText(QStringLiteral("%1    %2    UTF-8")
                               .arg(m_language ? m_language->label : t->editorPlainText(), lineEndingLabel(m_lineEnding)));
}

void SftpEditorScreen::setError(const QString &text) {
    m_error = text;
    refresh();
}

void SftpEditorScreen::shiftSelectedLines(bool in) {
    // The selected lines, or the caret's line without a selection, in one undo step.
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    m_editor->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    if (lineFrom < 0) {
        m_editor->getCursorPosition(&lineFrom, &indexFrom);
        lineTo = lineFrom;
    }
    m_editor->beginUndoAction();
    for (int line = lineFrom; line <= lineTo; ++line) {
        if (in)
            m_editor->indent(line);
        else
            m_editor->unindent(line);
    }
    m_editor->endUndoAction();
}

void SftpEditorScreen::goToLine(std::optional<int> lineNumber) {
    if (!lineNumber) return;
    const int line = std::clamp(*lineNumber - 1, 0, std::max(0, m_editor->lines() - 1));
    const QString text = m_editor->text(line);
    int length = int(text.toUtf8().size());
    if (text.endsWith(QLatin1Char('\n'))) --length;
    m_editor->setSelection(line, 0, line, length);
    m_editor->ensureLineVisible(line);
    m_editor->setFocus();
}

QCoro::Task<void> SftpEditorScreen::askGoToLine() {
    const auto t = AppLocalizations::of();
    QPointer<SftpEditorScreen> self(this);
    m_editor->clearFocus();
    DialogFrame frame = newDialog(this, "editor-go-to-line-dialog", t->editorGoToLineTitle());
    auto *field = new QLineEdit(frame.dialog);
    field->setObjectName(QStringLiteral("go-to-line-field"));
    field->setPlaceholderText(t->editorGoToLineHint());
    field->setAccessibleName(t->editorGoToLineHint());
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    frame.layout->addWidget(field);
    addAnswerButtons(frame.dialog, frame.layout, t->actionCancel(), "go-to-line-cancel", t->sftpOk(), {},
                     "go-to-line-ok");
    connect(field, &QLineEdit::returnPressed, frame.dialog, &QDialog::accept);
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    std::optional<int> lineNumber;
    connect(frame.dialog, &QDialog::accepted, field, [field, &lineNumber] {
        bool ok = false;
        const int n = field->text().toInt(&ok);
        if (ok) lineNumber = n;
    });
    const std::optional<int> code = co_await runDialog(frame.dialog);
    if (!self || !code || *code != QDialog::Accepted) co_return;
    goToLine(lineNumber);
}

QCoro::Task<bool> SftpEditorScreen::confirmUndecodableSave() {
    const auto t = AppLocalizations::of();
    co_return co_await kit::confirmAction(this, {.title = t->sftpEditorUndecodableSaveTitle(),
                                                 .text = t->sftpEditorUndecodableWarning(),
                                                 .primary = t->sftpEditorSaveAnyway(),
                                                 .destructive = true});
}

QString SftpEditorScreen::saveErrorText(const std::exception &error) const {
    const auto t = AppLocalizations::of();
    if (const auto *e = dynamic_cast<const RemoteTextSaveError *>(&error)) {
        switch (e->kind()) {
        case RemoteTextSaveError::Kind::tempInTheWay: return t->sftpEditorTempInTheWay(e->temporaryPath());
        case RemoteTextSaveError::Kind::renameFailedKeptTemporary:
            return t->sftpEditorRenameKept(e->detail(), e->temporaryPath());
        case RemoteTextSaveError::Kind::failed: return e->detail();
        }
    }
    return QString::fromUtf8(error.what());
}

QCoro::Task<void> SftpEditorScreen::save() {
    if (!m_dirty || m_saving) co_return;
    QPointer<SftpEditorScreen> self(this);
    m_saving = true;
    m_error.clear();
    refresh();
    if (m_state.hadUndecodableBytes && !m_undecodableAccepted) {
        const bool yes = co_await confirmUndecodableSave();
        if (!self) co_return;
        if (!yes) {
            m_saving = false;
            refresh();
            co_return;
        }
        m_undecodableAccepted = true;
    }
    QString failure;
    QByteArray bytes;
    try {
        bytes = SftpEditorState::bytesFor(m_editor->text(), m_lineEnding);
        if (!m_sftp) throw std::runtime_error("The SFTP session is closed.");
        co_await saveRemoteTextFile(*m_sftp, m_path, bytes);
    } catch (const std::exception &error) {
        failure = self ? saveErrorText(error) : QString();
    }
    if (!self) co_return;
    m_saving = false;
    if (!failure.isEmpty()) {
        setError(failure);
        co_return;
    }
    refresh();
    try {
        if (m_onSaved) m_onSaved(bytes.size());
    } catch (const std::exception &error) {
        debugLog(kComponent, QStringLiteral("after save: %1").arg(QString::fromUtf8(error.what())));
    }
    if (self) leave(true);
}

void SftpEditorScreen::requestClose() {
    if (m_leaving) return;
    if (!m_dirty) {
        leave(false);
        return;
    }
    launchGuarded(confirmDiscard(), kComponent);
}

QCoro::Task<void> SftpEditorScreen::confirmDiscard() {
    QPointer<SftpEditorScreen> self(this);
    auto asking = confirmLeave();
    const bool discard = co_await std::move(asking);
    if (self && discard) closePage(this);
}

QCoro::Task<bool> SftpEditorScreen::confirmLeave() {
    if (m_leaving || !m_dirty) {
        markLeft();
        co_return true;
    }
    if (m_asking) co_return false;
    const auto t = AppLocalizations::of();
    QPointer<SftpEditorScreen> self(this);
    m_asking = true;
    kit::ConfirmOptions question{.title = t->sftpEditorDiscardTitle(),
                                 .text = t->sftpEditorDiscardContent(),
                                 .primary = t->sftpEditorDiscard(),
                                 .cancel = t->sftpEditorKeepEditing(),
                                 .destructive = true};
    auto asking = kit::confirmAction(this, std::move(question));
    const bool discard = co_await std::move(asking);
    // Gone meanwhile (its session closed): whoever asked has nothing left to close for it.
    if (!self) co_return false;
    m_asking = false;
    if (discard) markLeft();
    co_return discard;
}

void SftpEditorScreen::markLeft() {
    if (m_leaving) return;
    m_leaving = true;
    Q_EMIT finished(false);
}

void SftpEditorScreen::leave(bool saved) {
    if (!m_leaving) {
        m_leaving = true;
        Q_EMIT finished(saved);
    }
    closePage(this);
}

void SftpEditorScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (kit::PageStack *stack = pageStackOf(this)) {
        QPointer<SftpEditorScreen> self(this);
        stack->setCanPop(this, [self] {
            if (!self || self->m_leaving || !self->m_dirty) {
                if (self) self->markLeft();
                return true;
            }
            self->requestClose();
            return false;
        });
    }
}

void SftpEditorScreen::closeEvent(QCloseEvent *event) {
    // As a window of its own (no page stack): closing asks like the back action.
    if (m_leaving || !m_dirty) {
        markLeft();
        event->accept();
        return;
    }
    event->ignore();
    requestClose();
}

}  // namespace qo
