#include "screens/terminal/terminal_command_bar.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("command_bar");

QToolButton *barButton(const QString &objectName, const QString &tip) {
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

}  // namespace

CommandBar::CommandBar(Picker snippets, Picker commandSearch, QWidget *parent)
    : QFrame(parent), m_snippetPicker(std::move(snippets)), m_searchPicker(std::move(commandSearch)) {
    const auto t = AppLocalizations::of();
    setObjectName(QStringLiteral("terminal-command-bar-strip"));
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(4);
    m_prompt = kit::plainLabel(QStringLiteral("$"));
    QFont bold = monospaceFont();
    bold.setBold(true);
    m_prompt->setFont(bold);
    row->addWidget(m_prompt);
    if (m_snippetPicker) {
        m_snippets = barButton(QStringLiteral("command-bar-snippets"), t->menuSnippets());
        connect(m_snippets, &QToolButton::clicked, this, [this] { launchGuarded(pickSnippet(), kComponent); });
        row->addWidget(m_snippets);
    }
    if (m_searchPicker) {
        m_search = barButton(QStringLiteral("command-bar-search"), t->cmdSearchTitle());
        connect(m_search, &QToolButton::clicked, this, [this] { launchGuarded(pickCommand(), kComponent); });
        row->addWidget(m_search);
    }
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("terminal-command-bar"));
    m_field->setAccessibleName(t->terminalCommandHint());
    m_field->setPlaceholderText(t->terminalCommandHint());
    m_field->setFrame(false);
    m_field->setFont(monospaceFont());
    m_field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { Q_EMIT sendRequested(m_field->text()); });
    row->addWidget(m_field, 1);
    m_send = barButton(QStringLiteral("command-bar-send"), QString());
    m_send->setAccessibleName(t->multiexecSend());
    connect(m_send, &QToolButton::clicked, this, [this] { Q_EMIT sendRequested(m_field->text()); });
    row->addWidget(m_send);
}

void CommandBar::setTheme(const ShellTheme &theme) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, themeColor(theme.black));
    pal.setColor(QPalette::Base, themeColor(theme.black));
    pal.setColor(QPalette::Text, themeColor(theme.foreground));
    pal.setColor(QPalette::PlaceholderText, themeColor(withOpacity(theme.foreground, 0.45)));
    setPalette(pal);
    QPalette prompt = m_prompt->palette();
    prompt.setColor(QPalette::WindowText, themeColor(theme.green));
    m_prompt->setPalette(prompt);
    if (m_snippets) m_snippets->setIcon(kit::icon(u"bolt", themeColor(theme.yellow)));
    if (m_search) m_search->setIcon(kit::icon(u"search", themeColor(theme.cyan)));
    m_send->setIcon(kit::icon(u"send", themeColor(theme.cyan)));
}

CommandBarValue CommandBar::value() const {
    CommandBarValue v{m_field->text()};
    if (m_field->hasSelectedText()) {
        v.selectionStart = m_field->selectionStart();
        v.selectionEnd = m_field->selectionEnd();
    } else {
        v.selectionStart = v.selectionEnd = m_field->cursorPosition();
    }
    return v;
}

void CommandBar::setValue(const CommandBarValue &value) {
    m_field->setText(value.text);
    if (value.selectionStart >= 0 && value.selectionEnd >= 0) {
        if (value.selectionStart == value.selectionEnd) {
            m_field->setCursorPosition(value.selectionEnd);
        } else {
            m_field->setSelection(value.selectionStart, value.selectionEnd - value.selectionStart);
        }
    }
}

void CommandBar::insert(const QString &text) { setValue(insertIntoCommandBar(value(), text)); }

QCoro::Task<void> CommandBar::pickSnippet() {
    QPointer<CommandBar> guard(this);
    auto picking = m_snippetPicker(this);
    const std::optional<QString> text = co_await std::move(picking);
    if (guard && text) insert(*text);
}

QCoro::Task<void> CommandBar::pickCommand() {
    QPointer<CommandBar> guard(this);
    auto picking = m_searchPicker(this);
    const std::optional<QString> text = co_await std::move(picking);
    if (guard && text) m_field->setText(*text);
}

}  // namespace qo
