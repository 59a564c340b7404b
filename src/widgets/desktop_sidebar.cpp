#include "widgets/desktop_sidebar.h"

#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qo {

namespace {
constexpr int kSidebarWidth = 220;
constexpr int kItemIcon = 18;
}  // namespace

QString desktopSectionTitle(DesktopSection section, const AppLocalizations &t) {
    switch (section) {
    case DesktopSection::activeSessions: return t.menuActiveSessions();
    case DesktopSection::connections: return t.homeSavedConnections();
    case DesktopSection::quickConnect: return t.homeQuickConnect();
    case DesktopSection::newConnection: return t.newConnectionTitle();
    case DesktopSection::tunnels: return t.menuTunnels();
    case DesktopSection::snippets: return t.menuSnippets();
    case DesktopSection::macros: return t.menuMacros();
    case DesktopSection::sshConfigImport: return t.importSshConfigTitle();
    case DesktopSection::keys: return t.menuKeys();
    case DesktopSection::knownHosts: return t.menuKnownHosts();
    case DesktopSection::wireguard: return QStringLiteral("VPN (WireGuard)");
    case DesktopSection::tools: return t.menuTools();
    case DesktopSection::fleet: return t.fleetTitle();
    case DesktopSection::settings: return t.menuSettings();
    }
    return {};
}

QString desktopSectionKey(DesktopSection section) {
    static const char *const keys[] = {"active-sessions", "connections", "quick-connect", "new-connection",
                                       "tunnels",         "snippets",    "macros",        "ssh-config-import",
                                       "keys",            "known-hosts", "wireguard",     "tools",
                                       "fleet",           "settings"};
    return QString::fromLatin1(keys[static_cast<int>(section)]);
}

QString desktopSectionIcon(DesktopSection section) {
    switch (section) {
    case DesktopSection::activeSessions: return QStringLiteral("play_circle_outline");
    case DesktopSection::connections: return QStringLiteral("dns");
    case DesktopSection::quickConnect: return QStringLiteral("flash_on");
    case DesktopSection::newConnection: return QStringLiteral("add_circle_outline");
    case DesktopSection::tunnels: return QStringLiteral("swap_horiz");
    case DesktopSection::snippets: return QStringLiteral("bolt");
    case DesktopSection::macros: return QStringLiteral("playlist_play");
    case DesktopSection::sshConfigImport: return QStringLiteral("upload_file");
    case DesktopSection::keys: return QStringLiteral("vpn_key");
    case DesktopSection::knownHosts: return QStringLiteral("shield");
    case DesktopSection::wireguard: return QStringLiteral("vpn_lock");
    case DesktopSection::tools: return QStringLiteral("grid_view");
    case DesktopSection::fleet: return QStringLiteral("monitor_heart");
    case DesktopSection::settings: return QStringLiteral("settings");
    }
    return {};
}

DesktopSection effectiveSection(DesktopSection selected, int openSessionCount) {
    if (selected == DesktopSection::activeSessions && openSessionCount <= 0) return DesktopSection::connections;
    return selected;
}

// ---- item ----

SidebarItem::SidebarItem(const QString &iconName, const QString &label, QWidget *parent)
    : QAbstractButton(parent), m_icon(iconName) {
    setText(label);
    setAccessibleName(label);
    setToolTip(kit::plainToolTip(label));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Fail now, not at the first paint, on a name the icon font lacks.
    (void)kit::iconGlyph(iconName);
}

void SidebarItem::setHighlighted(bool highlighted) {
    if (m_highlighted == highlighted) return;
    m_highlighted = highlighted;
    update();
}

void SidebarItem::setBadge(const QString &badge) {
    m_badge = badge;
    update();
}

QSize SidebarItem::sizeHint() const { return {kSidebarWidth - 16, 30}; }

void SidebarItem::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarItem::leaveEvent(QEvent *event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarItem::paintEvent(QPaintEvent *) {
    const kit::UiColors &c = kit::uiColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    if (m_highlighted) {
        painter.fillPath(shape, kit::withAlpha(c.primary, 0.18));
    } else if (m_hovered) {
        painter.fillPath(shape, kit::withAlpha(c.onSurface, 0.05));
    }
    const QColor colour = m_highlighted ? c.primary : kit::withAlpha(c.onSurface, 0.8);
    int x = 10;
    kit::icon(m_icon, colour).paint(&painter, QRect(x, (height() - kItemIcon) / 2, kItemIcon, kItemIcon));
    x += kItemIcon + 10;

    int right = width() - 10;
    if (!m_badge.isEmpty()) {
        QFont badgeFont = font();
        badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.8);
        badgeFont.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(badgeFont);
        const int w = std::max(metrics.horizontalAdvance(m_badge) + 12, metrics.height() + 4);
        const QRectF pill(right - w, (height() - metrics.height() - 4) / 2.0, w, metrics.height() + 4);
        QPainterPath path;
        path.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.fillPath(path, c.primary);
        painter.setFont(badgeFont);
        painter.setPen(c.onPrimary);
        painter.drawText(pill, Qt::AlignCenter, m_badge);
        right -= w + 6;
    }
    QFont labelFont = font();
    if (m_highlighted) labelFont.setWeight(QFont::DemiBold);
    painter.setFont(labelFont);
    painter.setPen(colour);
    const QRect textRect(x, 0, std::max(0, right - x), height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(labelFont).elidedText(text(), Qt::ElideRight, textRect.width()));
}

// ---- sidebar ----

DesktopSidebar::DesktopSidebar(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("desktop-sidebar"));
    setFixedWidth(kSidebarWidth);
    build();
    refresh();
}

void DesktopSidebar::build() {
    const auto texts = AppLocalizations::of();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(8, 14, 8, 14);
    m_column->setSpacing(1);

    // The brand row.
    auto *brand = new QWidget(content);
    auto *brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(8, 0, 8, 6);
    brandRow->setSpacing(8);
    auto *brandIcon = kit::plainLabel(brand);
    brandIcon->setObjectName(QStringLiteral("desktop-sidebar-brand-icon"));
    auto *brandName = kit::plainLabel(QStringLiteral("Quillorbit"), brand);
    brandName->setObjectName(QStringLiteral("desktop-sidebar-brand"));
    QFont brandFont = brandName->font();
    brandFont.setWeight(QFont::DemiBold);
    brandFont.setPointSizeF(brandFont.pointSizeF() * 1.1);
    brandName->setFont(brandFont);
    brandRow->addWidget(brandIcon);
    brandRow->addWidget(brandName, 1);
    m_column->addWidget(brand);

    const auto header = [&](const QString &label) {
        m_column->addSpacing(6);
        auto *h = kit::plainLabel(label.toUpper(), content);
        h->setObjectName(QStringLiteral("desktop-sidebar-header"));
        QFont f = h->font();
        f.setPointSizeF(f.pointSizeF() * 0.78);
        f.setWeight(QFont::DemiBold);
        h->setFont(f);
        h->setContentsMargins(10, 4, 0, 4);
        m_column->addWidget(h);
        m_groups.append(qMakePair(h, QList<QWidget *>{}));
    };
    const auto add = [&](SidebarItem *item, bool shown) {
        item->setParent(content);
        item->setVisible(shown);
        m_column->addWidget(item);
        m_groups.last().second << item;
    };
    const auto section = [&](DesktopSection s) {
        auto *item = new SidebarItem(desktopSectionIcon(s), desktopSectionTitle(s, *texts));
        item->setObjectName(QStringLiteral("desktop-sidebar-") + desktopSectionKey(s));
        connect(item, &SidebarItem::clicked, this, [this, s] { Q_EMIT sectionRequested(s); });
        m_items.insert(s, item);
        add(item, m_options.sections.contains(s));
    };
    const auto page = [&](const QString &icon, const QString &label, const QString &key, bool shown,
                          void (DesktopSidebar::*signal)()) {
        auto *item = new SidebarItem(icon, label);
        item->setObjectName(key);
        connect(item, &SidebarItem::clicked, this, signal);
        add(item, shown);
    };

    header(texts->macSidebarSessions());
    section(DesktopSection::activeSessions);
    section(DesktopSection::connections);
    section(DesktopSection::quickConnect);
    page(QStringLiteral("terminal"), texts->localTerminalTitle(), QStringLiteral("desktop-sidebar-local-terminal"),
         m_options.localTerminal, &DesktopSidebar::localTerminalRequested);
    section(DesktopSection::newConnection);
    header(texts->macSidebarLibrary());
    section(DesktopSection::tunnels);
    section(DesktopSection::snippets);
    section(DesktopSection::macros);
    header(texts->menuSecurity());
    section(DesktopSection::sshConfigImport);
    section(DesktopSection::keys);
    section(DesktopSection::knownHosts);
    section(DesktopSection::wireguard);
    header(texts->macSidebarUtilities());
    section(DesktopSection::tools);
    section(DesktopSection::fleet);
    page(QStringLiteral("cast_connected"), texts->toolVncTitle(), QStringLiteral("desktop-sidebar-vnc"),
         m_options.vncViewer, &DesktopSidebar::vncViewerRequested);
    header(texts->macSidebarApp());
    page(QStringLiteral("menu_book"), texts->glossaryTitle(), QStringLiteral("desktop-sidebar-glossary"),
         m_options.glossary, &DesktopSidebar::glossaryRequested);
    section(DesktopSection::settings);
    m_column->addStretch(1);
    applyColours();
    connect(&kit::themeNotifier(), &kit::ThemeNotifier::themeChanged, this, &DesktopSidebar::applyColours);
}

void DesktopSidebar::applyColours() {
    const kit::UiColors &c = kit::uiColors();
    if (auto *brandIcon = findChild<QLabel *>(QStringLiteral("desktop-sidebar-brand-icon"))) {
        brandIcon->setPixmap(kit::icon(QStringLiteral("terminal"), c.primary).pixmap(22, 22));
    }
    for (const auto &group : std::as_const(m_groups)) {
        QPalette p = group.first->palette();
        p.setColor(QPalette::WindowText, kit::withAlpha(c.onSurface, 0.5));
        group.first->setPalette(p);
    }
}


void DesktopSidebar::refresh() {
    if (SidebarItem *active = m_items.value(DesktopSection::activeSessions)) {
        active->setVisible(m_options.sections.contains(DesktopSection::activeSessions) && m_sessions > 0);
        active->setBadge(m_sessions > 0 ? QString::number(m_sessions) : QString());
    }
    const DesktopSection shown = effectiveSection(m_selected, m_sessions);
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) it.value()->setHighlighted(it.key() == shown);
    for (const auto &[header, entries] : std::as_const(m_groups)) {
        bool any = false;
        for (QWidget *entry : entries) any = any || !entry->isHidden();
        header->setVisible(any);
    }
}

void DesktopSidebar::setOpenSessionCount(int count) {
    m_sessions = count;
    refresh();
}

void DesktopSidebar::setSelectedSection(DesktopSection section) {
    m_selected = section;
    refresh();
}

SidebarItem *DesktopSidebar::itemFor(DesktopSection section) const {
    SidebarItem *item = m_items.value(section);
    return item && !item->isHidden() ? item : nullptr;
}

QList<SidebarItem *> DesktopSidebar::items() const { return findChildren<SidebarItem *>(); }

QStringList DesktopSidebar::visibleTexts() const {
    QStringList out;
    for (int i = 0; i < m_column->count(); ++i) {
        QWidget *w = m_column->itemAt(i)->widget();
        if (!w || w->isHidden()) continue;
        if (auto *item = qobject_cast<SidebarItem *>(w)) {
            out << item->text() + (item->badge().isEmpty() ? QString() : QStringLiteral(" [%1]").arg(item->badge()));
        } else if (auto *label = qobject_cast<QLabel *>(w); label && label->objectName() == QStringLiteral("desktop-sidebar-header")) {
            out << label->text();
        }
    }
    return out;
}

void DesktopSidebar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::uiColors().surfaceLowest);
}

}  // namespace qo
