#include "screens/files/code_find_panel.h"

#include "l10n/app_localizations.h"
#include "screens/files/qsci_includes.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"


#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

QToolButton *iconButton(const char16_t *iconName, const QString &tip, const char *name, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(kit::icon(iconName));
    b->setIconSize(QSize(16, 16));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    return b;
}

QToolButton *toggleButton(const QString &text, const char *name, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setAccessibleName(text);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

EditorFindController::EditorFindController(QsciScintilla *editor, QObject *parent)
    : QObject(parent), m_editor(editor) {
    connect(m_editor, &QsciScintilla::textChanged, this, [this] {
        if (m_open && !m_replacing) search();
    });
}

QString EditorFindController::resultText() const {
    if (!hasResult()) return QStringLiteral("none");
    return QStringLiteral("%1/%2").arg(m_current + 1).arg(m_matches.size());
}

void EditorFindController::open(bool replaceMode) {
    m_open = true;
    m_replaceMode = replaceMode;
    // A selection on one line is the natural thing to look for.
    if (m_editor->hasSelectedText()) {
        const QString selected = m_editor->selectedText();
        if (!selected.contains(QLatin1Char('\n'))) m_query = selected;
    }
    search();
}

void EditorFindController::close() {
    m_open = false;
    m_matches.clear();
    m_current = -1;
    Q_EMIT changed();
}

void EditorFindController::setQuery(const QString &query) {
    if (query == m_query) return;
    m_query = query;
    search();
}

void EditorFindController::toggleCaseSensitive() {
    m_caseSensitive = !m_caseSensitive;
    search();
}

void EditorFindController::toggleRegularExpression() {
    m_regex = !m_regex;
    search();
}

void EditorFindController::search() {
    m_matches.clear();
    m_current = -1;
    if (m_open && !m_query.isEmpty()) {
        const QString text = m_editor->text();
        QRegularExpression re(m_regex ? m_query : QRegularExpression::escape(m_query),
                              m_caseSensitive ? QRegularExpression::NoPatternOption
                                              : QRegularExpression::CaseInsensitiveOption);
        if (re.isValid()) {
            // Positions go to the editor as UTF-8 byte offsets: count bytes as the scan moves on.
            qsizetype charPos = 0;
            int bytePos = 0;
            const auto bytesTo = [&](qsizetype target) {
                bytePos += int(QStringView(text).mid(charPos, target - charPos).toUtf8().size());
                charPos = target;
                return bytePos;
            };
            auto it = re.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                if (m.capturedLength() == 0) continue;  // an empty match selects nothing
                const int start = bytesTo(m.capturedStart());
                const int end = bytesTo(m.capturedEnd());
                m_matches.push_back({start, end});
            }
        }
        if (!m_matches.empty()) {
            // The first match at or after the caret.
            const int caret = int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
            m_current = 0;
            for (size_t i = 0; i < m_matches.size(); ++i) {
                if (m_matches[i].start >= caret) {
                    m_current = int(i);
                    break;
                }
            }
            select();
        }
    }
    Q_EMIT changed();
}

void EditorFindController::select() {
    if (m_current < 0) return;
    const Match &m = m_matches[size_t(m_current)];
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, m.start, m.end);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
}

void EditorFindController::next() {
    if (!hasResult()) return;
    m_current = (m_current + 1) % int(m_matches.size());
    select();
    Q_EMIT changed();
}

void EditorFindController::previous() {
    if (!hasResult()) return;
    m_current = (m_current + int(m_matches.size()) - 1) % int(m_matches.size());
    select();
    Q_EMIT changed();
}

QString EditorFindController::replacementFor(const QString &matched, const QString &replacement) const {
    if (!m_regex) return replacement;
    // With a regular expression, \1 and friends in the replacement refer to the match's groups.
    QString out = matched;
    out.replace(QRegularExpression(QStringLiteral("\\A(?:%1)\\z").arg(m_query),
                                   m_caseSensitive ? QRegularExpression::NoPatternOption
                                                   : QRegularExpression::CaseInsensitiveOption),
                replacement);
    return out;
}

void EditorFindController::replaceCurrent(const QString &replacement) {
    if (!hasResult()) return;
    const Match m = m_matches[size_t(m_current)];
    const int keep = m_current;
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, m.start, m.end);
    const QByteArray matched = m_editor->text().toUtf8().mid(m.start, m.end - m.start);
    const QByteArray with = replacementFor(QString::fromUtf8(matched), replacement).toUtf8();
    m_replacing = true;
    m_editor->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, with.size(), with.constData());
    m_replacing = false;
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, m.start + with.size(), m.start + with.size());
    search();
    if (!m_matches.empty()) {
        m_current = keep % int(m_matches.size());
        select();
        Q_EMIT changed();
    }
}

void EditorFindController::replaceAll(const QString &replacement) {
    if (!hasResult()) return;
    const QByteArray text = m_editor->text().toUtf8();
    m_replacing = true;
    m_editor->beginUndoAction();
    // From the end, so the earlier positions stay valid.
    for (auto it = m_matches.rbegin(); it != m_matches.rend(); ++it) {
        const QByteArray with =
            replacementFor(QString::fromUtf8(text.mid(it->start, it->end - it->start)), replacement).toUtf8();
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, it->start, it->end);
        m_editor->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, with.size(), with.constData());
    }
    m_editor->endUndoAction();
    m_replacing = false;
    search();
}

CodeFindPanelView::CodeFindPanelView(EditorFindController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("code-find-panel"));
    const auto t = AppLocalizations::of();
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, kit::uiColors().surfaceHigh);
    setPalette(p);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 0, 10, 0);
    column->setSpacing(0);
    const int fieldWidth = int(kWidth / 1.75);

    auto *findRow = new QWidget(this);
    findRow->setFixedHeight(kRowHeight);
    auto *findLayout = new QHBoxLayout(findRow);
    findLayout->setContentsMargins(0, 0, 0, 0);
    findLayout->setSpacing(2);
    m_find = new QLineEdit(findRow);
    m_find->setObjectName(QStringLiteral("find-field"));
    m_find->setAccessibleName(t->editorFind());
    m_find->setPlaceholderText(t->editorFind());
    m_find->setFixedWidth(fieldWidth);
    m_find->setTextMargins(5, 2, 56, 2);
    // The two toggles sit over the field's right end.
    auto *toggles = new QHBoxLayout(m_find);
    toggles->setContentsMargins(0, 0, 2, 0);
    toggles->setSpacing(0);
    toggles->addStretch(1);
    m_case = toggleButton(QStringLiteral("Aa"), "find-case", m_find);
    m_regex = toggleButton(QStringLiteral(".*"), "find-regex", m_find);
    toggles->addWidget(m_case);
    toggles->addWidget(m_regex);
    findLayout->addWidget(m_find);
    m_result = kit::plainLabel(findRow);
    m_result->setObjectName(QStringLiteral("find-result"));
    QFont small = m_result->font();
    small.setPixelSize(12);
    m_result->setFont(small);
    m_result->setMinimumWidth(44);
    m_result->setAlignment(Qt::AlignCenter);
    findLayout->addWidget(m_result);
    m_previous = iconButton(u"arrow_upward", t->editorFindPrevious(), "find-previous", findRow);
    m_next = iconButton(u"arrow_downward", t->editorFindNext(), "find-next", findRow);
    m_close = iconButton(u"close", t->actionClose(), "find-close", findRow);
    findLayout->addWidget(m_previous);
    findLayout->addWidget(m_next);
    findLayout->addWidget(m_close);
    findLayout->addStretch(1);
    column->addWidget(findRow);

    m_replaceRow = new QWidget(this);
    m_replaceRow->setFixedHeight(kRowHeight);
    auto *replaceLayout = new QHBoxLayout(m_replaceRow);
    replaceLayout->setContentsMargins(0, 0, 0, 0);
    replaceLayout->setSpacing(2);
    m_replace = new QLineEdit(m_replaceRow);
    m_replace->setObjectName(QStringLiteral("replace-field"));
    m_replace->setAccessibleName(t->editorReplace());
    m_replace->setPlaceholderText(t->editorReplace());
    m_replace->setFixedWidth(fieldWidth);
    m_replace->setTextMargins(5, 2, 5, 2);
    replaceLayout->addWidget(m_replace);
    m_replaceOne = iconButton(u"check", t->editorReplace(), "replace-one", m_replaceRow);
    m_replaceAll = iconButton(u"done_all", t->editorReplaceAll(), "replace-all", m_replaceRow);
    replaceLayout->addWidget(m_replaceOne);
    replaceLayout->addWidget(m_replaceAll);
    replaceLayout->addStretch(1);
    column->addWidget(m_replaceRow);

    connect(m_find, &QLineEdit::textEdited, &m_controller, &EditorFindController::setQuery);
    connect(m_find, &QLineEdit::returnPressed, &m_controller, &EditorFindController::next);
    connect(m_case, &QToolButton::clicked, &m_controller, &EditorFindController::toggleCaseSensitive);
    connect(m_regex, &QToolButton::clicked, &m_controller, &EditorFindController::toggleRegularExpression);
    connect(m_previous, &QToolButton::clicked, &m_controller, &EditorFindController::previous);
    connect(m_next, &QToolButton::clicked, &m_controller, &EditorFindController::next);
    connect(m_close, &QToolButton::clicked, &m_controller, &EditorFindController::close);
    connect(m_replaceOne, &QToolButton::clicked, this, [this] { m_controller.replaceCurrent(m_replace->text()); });
    connect(m_replaceAll, &QToolButton::clicked, this, [this] { m_controller.replaceAll(m_replace->text()); });
    connect(&m_controller, &EditorFindController::changed, this, &CodeFindPanelView::refresh);
    refresh();
}

int CodeFindPanelView::preferredHeight() const {
    if (!m_controller.isOpen()) return 0;
    return m_controller.isReplaceMode() ? 2 * kRowHeight : kRowHeight;
}

void CodeFindPanelView::refresh() {
    const bool open = m_controller.isOpen();
    setVisible(open);
    setFixedHeight(preferredHeight());
    m_replaceRow->setVisible(open && m_controller.isReplaceMode());
    if (m_find->text() != m_controller.query()) m_find->setText(m_controller.query());
    const QColor on = kit::uiColors().primary;
    for (auto [button, checked] : {std::pair{m_case, m_controller.caseSensitive()},
                                   std::pair{m_regex, m_controller.regularExpression()}}) {
        button->setChecked(checked);
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, checked ? on : kit::uiColors().onSurfaceDim);
        button->setPalette(p);
    }
    m_result->setText(m_controller.resultText());
    const bool result = m_controller.hasResult();
    m_previous->setEnabled(result);
    m_next->setEnabled(result);
    m_replaceOne->setEnabled(result);
    m_replaceAll->setEnabled(result);
}

}  // namespace qo
