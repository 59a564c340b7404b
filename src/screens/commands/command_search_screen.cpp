#include "screens/commands/command_search_screen.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {
using namespace Qt::StringLiterals;
const QString kComponent = u"command search"_s;
constexpr int kMaxWidth = 1100;
}  // namespace

CommandSearchScreen::CommandSearchScreen(AppState &app, CommandSearchOptions options, QWidget *parent)
    : QWidget(parent), m_app(app), m_options(std::move(options)), m_network(std::make_unique<QNetworkAccessManager>()) {
    setObjectName(u"command-search"_s);
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    const QUrl base = m_options.base.isEmpty() ? QUrl(commandSearchBaseUrl()) : m_options.base;
    m_service =
        std::make_unique<CommandSearchService>(*m_network, base, m_options.clock ? *m_options.clock : Clock::system());

    auto *content = new QWidget;
    content->setMaximumWidth(kMaxWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    QLabel *label = kit::plainLabel(t->cmdSearchInputLabel(), content);
    column->addWidget(label);
    auto *fieldRow = new QHBoxLayout;
    auto *searchIcon = kit::plainLabel(content);
    searchIcon->setPixmap(kit::icon(u"search"_s).pixmap(20, 20));
    fieldRow->addWidget(searchIcon);
    m_query = new QLineEdit;
    m_query->setObjectName(u"command-search-query"_s);
    m_query->setPlaceholderText(t->cmdSearchInputHint());
    m_query->setAccessibleName(t->cmdSearchInputLabel());
    label->setBuddy(m_query);
    fieldRow->addWidget(m_query, 1);
    m_send = new QToolButton;
    m_send->setObjectName(u"command-search-send"_s);
    m_send->setIcon(kit::icon(u"send"_s));
    m_send->setToolTip(t->cmdSearchTitle());
    m_send->setAccessibleName(t->cmdSearchTitle());
    fieldRow->addWidget(m_send);
    m_progress = new QProgressBar;
    m_progress->setObjectName(u"command-search-progress"_s);
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(24, 8);
    m_progress->setTextVisible(false);
    m_progress->hide();
    fieldRow->addWidget(m_progress);
    column->addLayout(fieldRow);
    // The credit names the service that is configured.
    QString credit = t->cmdSearchPoweredBy();
    credit.replace(u"cheat.sh"_s, m_service->serviceName());
    QLabel *note = kit::plainLabel(credit, content);
    note->setObjectName(u"command-search-credit"_s);
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note->setFont(small);
    dimLabel(note);
    column->addWidget(note);

    m_error = kit::plainLabel(content);
    m_error->setObjectName(u"command-search-error"_s);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette p = m_error->palette();
    p.setColor(QPalette::WindowText, c.error);
    m_error->setPalette(p);
    column->addWidget(m_error, 1);

    m_placeholder = new QWidget;
    auto *ph = new QVBoxLayout(m_placeholder);
    ph->addStretch(1);
    auto *bulb = kit::plainLabel(m_placeholder);
    bulb->setAlignment(Qt::AlignCenter);
    bulb->setPixmap(kit::icon(u"lightbulb"_s, kit::withAlpha(c.onSurfaceDim, 0.5)).pixmap(48, 48));
    ph->addWidget(bulb);
    QLabel *hint = kit::plainLabel(t->cmdSearchPlaceholder(), m_placeholder);
    hint->setObjectName(u"command-search-placeholder"_s);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    dimLabel(hint);
    ph->addWidget(hint);
    ph->addStretch(1);
    column->addWidget(m_placeholder, 1);

    QVBoxLayout *list = nullptr;
    QScrollArea *scroll = scrollingColumn(&list, {0, 0, 0, 0}, 8);
    m_list = list;
    m_listArea = scroll;
    column->addWidget(scroll, 1);

    auto *centred = new QWidget;
    auto *centre = new QHBoxLayout(centred);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(0);
    centre->addWidget(content, 1);
    centre->addStretch(0);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->cmdSearchTitle(), centred, {}));

    connect(m_send, &QToolButton::clicked, this, [this] { launchGuarded(search(), kComponent); });
    connect(m_query, &QLineEdit::returnPressed, this, [this] { launchGuarded(search(), kComponent); });
    rebuild();
    m_query->setFocus();
}

CommandSearchScreen::~CommandSearchScreen() {
    // An answer still on its way finds nobody to show it to; then the request goes with the client.
    ++m_generation;
    m_service.reset();
    m_network.reset();
}

QCoro::Task<void> CommandSearchScreen::search() {
    const QString query = m_query->text().trimmed();
    if (query.isEmpty()) co_return;
    const int generation = ++m_generation;
    m_loading = true;
    m_errorText.reset();
    m_results.clear();
    rebuild();
    QPointer<CommandSearchScreen> self(this);
    const auto t = AppLocalizations::of();
    QString answer;
    std::optional<QString> failure;
    try {
        auto asking = m_service->search(query);
        answer = co_await std::move(asking);
    } catch (const CommandSearchException &e) {
        failure = e.toString();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // A later search (or the page closing) makes this answer moot.
    if (!self || generation != m_generation) co_return;
    m_loading = false;
    if (failure) {
        m_errorText = failure;
    } else {
        m_results = CommandSearchService::parseSnippets(answer);
        if (m_results.isEmpty()) m_errorText = t->cmdSearchNoResults();
    }
    rebuild();
}

void CommandSearchScreen::use(const QString &command) {
    if (m_options.pickerMode) {
        finishPicker(this, m_result, command);
        return;
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(command);
    kit::Toast::show(this, AppLocalizations::of()->cmdSearchCopiedSnack());
}

void CommandSearchScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    m_send->setVisible(!m_loading);
    m_progress->setVisible(m_loading);
    m_error->setVisible(m_errorText.has_value());
    m_error->setText(m_errorText.value_or(QString()));
    const bool showList = !m_errorText && (m_loading || !m_results.isEmpty());
    m_listArea->setVisible(showList);
    m_placeholder->setVisible(!m_errorText && !showList);
    clearLayout(m_list);
    const bool insert = m_options.pickerMode && m_app.activeSession();
    for (int i = 0; i < m_results.size(); ++i) {
        const CommandSnippet &s = m_results[i];
        auto *card = new QFrame;
        card->setObjectName(u"command-result-"_s + QString::number(i));
        card->setFrameShape(QFrame::StyledPanel);
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(12, 10, 12, 10);
        if (!s.description.isEmpty()) {
            QLabel *d = kit::plainLabel(s.description, card);
            d->setWordWrap(true);
            QFont small = d->font();
            small.setPointSizeF(small.pointSizeF() * 0.9);
            d->setFont(small);
            dimLabel(d);
            layout->addWidget(d);
        }
        QLabel *command = kit::plainLabel(s.command, card);
        command->setObjectName(u"command-text"_s);
        QFont mono = monospaceFont();
        mono.setPixelSize(13);
        command->setFont(mono);
        command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        command->setAutoFillBackground(true);
        QPalette p = command->palette();
        p.setColor(QPalette::Window, c.surfaceHigh);
        command->setPalette(p);
        command->setMargin(8);
        layout->addWidget(command);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *button = new QPushButton(kit::icon(insert ? u"send"_s : u"content_copy"_s),
                                       insert ? t->cmdSearchInsert() : t->cmdSearchCopy());
        button->setObjectName(u"command-use-"_s + QString::number(i));
        const QString text = s.command;
        connect(button, &QPushButton::clicked, this,
                [this, text] { guardedRun(kComponent, "use", [&] { use(text); }); });
        row->addWidget(button);
        layout->addLayout(row);
        m_list->addWidget(card);
    }
    m_list->addStretch(1);
}

}  // namespace qo
