#include "widgets/terminal/terminal_search_bar.h"

#include "l10n/app_localizations.h"
#include "platform/terminal/terminal_emulator.h"
#include "widgets/kit/plain_text.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qo {

namespace {

constexpr int kCopiedMessageMs = 1000;

QString standardText(const char *context, const char *text) {
    return QCoreApplication::translate(context, text).remove(QLatin1Char('&'));
}

QToolButton *iconButton(QWidget *parent, QStyle::StandardPixmap icon, const QString &tip, const char *name) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    return b;
}

QFont monospace() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

}  // namespace

TerminalSearchBar::TerminalSearchBar(QWidget *parent) : QFrame(parent) {
    const auto texts = AppLocalizations::of(parent ? static_cast<QObject *>(parent) : this);
    setObjectName(QStringLiteral("terminalSearchBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    auto *row = new QHBoxLayout;
    auto *icon = kit::plainLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(16, 16));
    row->addWidget(icon);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("terminalSearchField"));
    m_field->setPlaceholderText(texts->terminalSearchHint());
    m_field->setAccessibleName(texts->terminalSearchHint());
    m_field->setFont(monospace());
    row->addWidget(m_field, 1);
    m_counter = kit::plainLabel(QStringLiteral("0/0"), this);
    m_counter->setObjectName(QStringLiteral("terminalSearchCounter"));
    row->addWidget(m_counter);
    m_previous = iconButton(this, QStyle::SP_ArrowUp, texts->terminalSearchPrev(), "terminalSearchPrevious");
    m_next = iconButton(this, QStyle::SP_ArrowDown, texts->terminalSearchNext(), "terminalSearchNext");
    m_close = iconButton(this, QStyle::SP_TitleBarCloseButton, standardText("QPlatformTheme", "Close"),
                         "terminalSearchClose");
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addWidget(m_close);
    layout->addLayout(row);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("terminalSearchHits"));
    m_list->setMaximumHeight(kMaxListHeight);
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setFont(monospace());
    layout->addWidget(m_list);

    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &TerminalSearchBar::runSearch);
    connect(m_field, &QLineEdit::textChanged, this, &TerminalSearchBar::onTextChanged);
    connect(m_previous, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { step(+1); });
    connect(m_close, &QToolButton::clicked, this, &TerminalSearchBar::closeSearch);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int i = m_list->row(item);
        m_index = i;
        refresh();
        copyHit(i);
    });
    hide();
    refresh();
}

void TerminalSearchBar::setTheme(const ShellTheme &theme) {
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgba(theme.background));
    p.setColor(QPalette::WindowText, QColor::fromRgba(theme.foreground));
    p.setColor(QPalette::Base, QColor::fromRgba(theme.background));
    p.setColor(QPalette::Text, QColor::fromRgba(theme.foreground));
    p.setColor(QPalette::PlaceholderText, QColor::fromRgba(theme.brightBlack));
    p.setColor(QPalette::Highlight, QColor::fromRgba(theme.selectionBackground));
    p.setColor(QPalette::HighlightedText, QColor::fromRgba(theme.foreground));
    setPalette(p);
}

void TerminalSearchBar::toggle() {
    if (m_open) {
        closeSearch();
        return;
    }
    m_open = true;
    show();
    raise();
    // After this event, so that the bar is laid out before it takes the focus.
    QTimer::singleShot(0, this, [guard = QPointer<TerminalSearchBar>(this)] {
        if (guard && guard->m_open) guard->m_field->setFocus(Qt::OtherFocusReason);
    });
    Q_EMIT openChanged(true);
}

void TerminalSearchBar::closeSearch() {
    const bool wasOpen = m_open;
    m_open = false;
    m_debounce.stop();
    {
        const QSignalBlocker block(m_field);
        m_field->clear();
    }
    m_hits.clear();
    m_index = 0;
    refresh();
    hide();
    if (wasOpen) Q_EMIT openChanged(false);
}

bool TerminalSearchBar::event(QEvent *event) {
    // Escape closes the bar and nothing else: the page's own Escape (back) must not see it.
    if (event->type() == QEvent::ShortcutOverride && m_open) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QFrame::event(event);
}

void TerminalSearchBar::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeSearch();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void TerminalSearchBar::onTextChanged() { m_debounce.start(); }

void TerminalSearchBar::flushSearch() {
    if (!m_debounce.isActive()) return;
    m_debounce.stop();
    runSearch();
}

void TerminalSearchBar::runSearch() {
    TerminalEmulator *terminal = m_source ? m_source() : nullptr;
    const QString query = m_field->text();
    m_hits = terminal && !query.isEmpty() ? searchBuffer(*terminal, query) : std::vector<SearchHit>{};
    m_index = m_hits.empty() ? 0 : std::clamp(m_index, 0, static_cast<int>(m_hits.size()) - 1);
    refresh();
}

void TerminalSearchBar::step(int delta) {
    if (m_hits.empty()) return;
    const int n = static_cast<int>(m_hits.size());
    m_index = ((m_index + delta) % n + n) % n;
    refresh();
}

void TerminalSearchBar::refresh() {
    const bool any = !m_hits.empty();
    m_counter->setText(any ? QStringLiteral("%1/%2").arg(m_index + 1).arg(m_hits.size()) : QStringLiteral("0/0"));
    m_previous->setEnabled(any);
    m_next->setEnabled(any);
    if (m_list->count() != static_cast<int>(m_hits.size()) || !any) {
        m_list->clear();
        for (const SearchHit &hit : m_hits) {
            auto *item = new QListWidgetItem(QStringLiteral("%1  %2").arg(hit.line).arg(hit.snippet), m_list);
            item->setToolTip(kit::plainToolTip(hit.snippet));
        }
    } else {
        for (int i = 0; i < m_list->count(); ++i) {
            m_list->item(i)->setText(QStringLiteral("%1  %2").arg(m_hits[i].line).arg(m_hits[i].snippet));
        }
    }
    m_list->setVisible(any);
    if (any) {
        const int rowHeight = std::max(1, m_list->sizeHintForRow(0));
        m_list->setFixedHeight(std::min(kMaxListHeight, rowHeight * m_list->count() + 2 * m_list->frameWidth()));
        m_list->setCurrentRow(m_index);
    }
}

void TerminalSearchBar::copyHit(int index) {
    if (index < 0 || index >= static_cast<int>(m_hits.size())) return;
    QGuiApplication::clipboard()->setText(m_hits[index].snippet);
    Q_EMIT message(AppLocalizations::of(this)->terminalSearchCopied(), kCopiedMessageMs);
}

// ---- The address list ----

UrlListDialog::UrlListDialog(const QStringList &addresses, const ShellTheme &theme, QWidget *parent)
    : QDialog(parent), m_opener([](const QUrl &url) { return QDesktopServices::openUrl(url); }) {
    const auto texts = AppLocalizations::of(parent ? static_cast<QObject *>(parent) : this);
    setObjectName(QStringLiteral("urlListDialog"));
    setWindowTitle(texts->terminalUrlsTitle());
    setMaximumSize(560, 600);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgba(theme.background));
    p.setColor(QPalette::WindowText, QColor::fromRgba(theme.foreground));
    setPalette(p);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    auto *title = kit::plainLabel(texts->terminalUrlsTitle(), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    if (addresses.isEmpty()) {
        auto *empty = kit::plainLabel(texts->terminalUrlsEmpty(), this);
        empty->setObjectName(QStringLiteral("urlListEmpty"));
        layout->addWidget(empty);
        return;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *rows = new QWidget(scroll);
    rows->setObjectName(QStringLiteral("urlListRows"));
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    const QString copyTip = standardText("QLineEdit", "&Copy");
    for (const QString &address : addresses) {
        auto *row = new QWidget(rows);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *open = new QPushButton(row);
        open->setObjectName(QStringLiteral("urlOpen"));
        open->setFlat(true);
        open->setToolTip(kit::plainToolTip(address));
        open->setAccessibleName(address);
        open->setFont(monospace());
        open->setCursor(Qt::PointingHandCursor);
        open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        open->setStyleSheet(QStringLiteral("QPushButton { text-align: left; color: %1; border: none; padding: 4px; }")
                                .arg(QColor::fromRgba(theme.cyan).name()));
        open->setText(QFontMetrics(open->font()).elidedText(address, Qt::ElideRight, 420));
        auto *copy = new QToolButton(row);
        copy->setObjectName(QStringLiteral("urlCopy"));
        copy->setAutoRaise(true);
        copy->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(QColor::fromRgba(theme.foreground).name()));
        copy->setText(copyTip);
        copy->setToolTip(copyTip);
        copy->setAccessibleName(copyTip);
        h->addWidget(open, 1);
        h->addWidget(copy);
        rowsLayout->addWidget(row);
        connect(open, &QPushButton::clicked, this, [this, address] { openAddress(address); });
        connect(copy, &QToolButton::clicked, this, [this, address] { copyAddress(address); });
    }
    rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    layout->addWidget(scroll, 1);
}

void UrlListDialog::openAddress(const QString &address) {
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid()) return;
    if (!m_opener(url)) Q_EMIT message(AppLocalizations::of(this)->terminalUrlOpenError(), 4000);
}

void UrlListDialog::copyAddress(const QString &address) {
    QGuiApplication::clipboard()->setText(address);
    Q_EMIT message(AppLocalizations::of(this)->terminalSearchCopied(), kCopiedMessageMs);
}

}  // namespace qo
