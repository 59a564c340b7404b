#include "screens/tools/tools_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "screens/tools/tool_card.h"
#include "screens/tools/tool_catalogue.h"
#include "screens/tools/tool_shelf.h"
#include "services/app/app_state.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("tools");

std::optional<ToolId> &selectedTool() {
    static std::optional<ToolId> selected;
    return selected;
}

QLabel *sectionHeader(const QString &title, QWidget *parent) {
    auto *label = kit::plainLabel(title.toUpper(), parent);
    label->setObjectName(QStringLiteral("tools-section-header"));
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.8);
    f.setBold(true);
    label->setFont(f);
    dimLabel(label);
    return label;
}

QWidget *pickHint(QWidget *parent) {
    const kit::UiColors &c = kit::uiColors();
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("tools-pick-hint"));
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    auto *icon = kit::plainLabel(box);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(kit::icon(u"handyman", kit::withAlpha(c.onSurface, 0.3)).pixmap(40, 40));
    column->addWidget(icon);
    auto *text = kit::plainLabel(AppLocalizations::of()->toolsPickOneHint(), box);
    text->setAlignment(Qt::AlignCenter);
    dimLabel(text);
    column->addWidget(text);
    column->addStretch(1);
    return box;
}

}  // namespace

// ---- view toggle ----

ToolsViewToggle::ToolsViewToggle(AppState &app, QWidget *parent) : QToolButton(parent), m_app(app) {
    setObjectName(QStringLiteral("tools-view-toggle"));
    setAutoRaise(true);
    setIconSize({20, 20});
    connect(this, &QToolButton::clicked, this, [this] {
        guardedRun(kComponent, "view toggle", [&] {
            AppSettings settings = m_app.settings();
            settings.toolsViewMode =
                settings.toolsViewMode == QLatin1String("list") ? QStringLiteral("grid") : QStringLiteral("list");
            launchSave(m_app.updateSettings(std::move(settings)), kComponent, this);
        });
    });
    connect(&m_app, &AppState::changed, this, [this] { guardedRun(kComponent, "view toggle", [&] { refresh(); }); });
    refresh();
}

void ToolsViewToggle::refresh() {
    const auto t = AppLocalizations::of();
    const bool list = m_app.settings().toolsViewMode == QLatin1String("list");
    // The button shows the mode it switches to.
    setIcon(kit::icon(list ? u"grid_view" : u"view_list"));
    const QString tip = list ? t->toolsViewAsGrid() : t->toolsViewAsList();
    setToolTip(tip);
    setAccessibleName(tip);
}

// ---- screen ----

ToolsScreen::ToolsScreen(AppState &app, bool embedded, QWidget *parent)
    : QWidget(parent), m_app(app), m_embedded(embedded) {
    setObjectName(QStringLiteral("tools-screen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    connect(&m_app, &AppState::changed, this, [this] {
        guardedRun(kComponent, "rebuild", [&] {
            if (listMode() != m_builtListMode) rebuild();
        });
    });
    m_layout = layoutFor(width());
    rebuild();
}

ToolsScreen::~ToolsScreen() = default;

ToolsLayout ToolsScreen::layoutFor(std::optional<int> width) {
    return width && *width >= kMasterDetailWidth ? ToolsLayout::masterDetail : ToolsLayout::column;
}

bool ToolsScreen::listMode() const { return m_app.settings().toolsViewMode == QLatin1String("list"); }

std::optional<ToolId> ToolsScreen::selectedToolId() { return selectedTool(); }

void ToolsScreen::select(ToolId id) {
    selectedTool() = id;
    updateDetail();
}

void ToolsScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const ToolsLayout wanted = layoutFor(event->size().width());
    if (wanted != m_layout) {
        m_layout = wanted;
        guardedRun(kComponent, "layout", [&] { rebuild(); });
    }
}

QWidget *ToolsScreen::buildCatalogue(QWidget *parent) {
    const auto texts = AppLocalizations::of();
    const bool list = listMode();
    // Neither the list nor the grid shows the VNC viewer; it stays in the catalogue for the
    // home's recent tools.
    QList<ToolSection> sections = sectionsWithoutVnc(buildToolSections(*texts));
    if (list) sections = sortedToolSections(std::move(sections));

    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(list ? QStringLiteral("tools-list") : QStringLiteral("tools-grid"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(list ? 2 : 10);
    for (const ToolSection &section : sections) {
        if (column->count() > 0) column->addSpacing(10);
        column->addWidget(sectionHeader(section.title, content));
        if (list) {
            for (const ToolEntry &e : section.entries) {
                column->addWidget(new ToolListRow(m_app, e, content));
                m_shown << e.id;
            }
        } else {
            auto *cards = new QWidget(content);
            auto *flow = new FlowLayout(cards, 12);
            for (const ToolEntry &e : section.entries) {
                flow->addWidget(new ToolCard(m_app, e, cards));
                m_shown << e.id;
            }
            column->addWidget(cards);
        }
    }
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

void ToolsScreen::rebuild() {
    m_builtListMode = listMode();
    m_shown.clear();
    const bool wide = m_layout == ToolsLayout::masterDetail;
    // The detail pane outlives a rebuild of the master, so the tool in it keeps its state.
    if (m_detailPane) {
        if (wide) {
            m_detailPane->setParent(this);
            m_detailPane->hide();
        } else {
            // The tool in it stops now: its sockets and streams go with it.
            delete m_detailPane.data();
            m_detailScreen = nullptr;
            m_detailTool.reset();
        }
    }
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto *row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *catalogueColumn = new QWidget(m_body);
    auto *column = new QVBoxLayout(catalogueColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 6, 12, 0);
    bar->addStretch(1);
    m_toggle = new ToolsViewToggle(m_app, catalogueColumn);
    bar->addWidget(m_toggle);
    column->addLayout(bar);

    if (wide) {
        auto *host = new ToolSelectionHost(
            [guard = QPointer<ToolsScreen>(this)](ToolId id) {
                if (guard) guard->select(id);
            },
            m_body);
        auto *hostLayout = new QVBoxLayout(host);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        column->addWidget(buildCatalogue(catalogueColumn), 1);
        hostLayout->addWidget(catalogueColumn);
        host->setFixedWidth(kMasterWidth);
        row->addWidget(host);
        auto *divider = new QFrame(m_body);
        divider->setFrameShape(QFrame::VLine);
        divider->setFixedWidth(1);
        row->addWidget(divider);
        if (!m_detailPane) {
            m_detailPane = new QWidget;
            m_detailPane->setObjectName(QStringLiteral("tools-detail"));
            auto *detailLayout = new QVBoxLayout(m_detailPane);
            detailLayout->setContentsMargins(0, 0, 0, 0);
        }
        m_detailPane->setParent(m_body);
        row->addWidget(m_detailPane, 1);
        m_detailPane->show();
        updateDetail();
    } else {
        column->addWidget(buildCatalogue(catalogueColumn), 1);
        row->addWidget(catalogueColumn, 1);
    }

    QWidget *shown = m_body;
    if (!m_embedded) shown = pageFrame(AppLocalizations::of()->menuTools(), m_body, {}, this);
    if (auto *old = layout()->takeAt(0)) {
        if (QWidget *w = old->widget(); w && w != m_body) {
            w->hide();
            w->deleteLater();
        }
        delete old;
    }
    layout()->addWidget(shown);
}

void ToolsScreen::updateDetail() {
    if (!m_detailPane) return;
    const auto texts = AppLocalizations::of();
    const std::optional<ToolId> wanted = selectedTool();
    const std::optional<ToolEntry> entry = wanted ? findToolEntry(*texts, *wanted) : std::nullopt;
    const std::optional<ToolId> key = entry ? std::optional<ToolId>(entry->id) : std::nullopt;
    if (m_detailScreen && key == m_detailTool) return;
    // Another tool: the one shown goes with whatever it was doing (its sockets close with it).
    // Deleted at once: nothing of it is on the call stack (the tap came from the master).
    delete m_detailScreen.data();
    m_detailTool = key;
    m_detailScreen = entry ? entry->makeScreen() : pickHint(nullptr);
    m_detailScreen->setProperty(
        "toolDetailKey", key ? QStringLiteral("tool-detail-") + enumName(*key) : QStringLiteral("tools-pick-hint"));
    m_detailPane->layout()->addWidget(m_detailScreen);
}

}  // namespace qo
