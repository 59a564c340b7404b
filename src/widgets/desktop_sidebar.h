#pragma once

// The main window's sections and its sidebar.
//
// DesktopSection lists the sections in their fixed order (the toolbar's title and the work area
// follow it). The sidebar shows the brand row and, under small headers, one entry per section and a
// few entries that open pages of their own (local terminal, VNC viewer, glossary). It shows only
// the sections it is told exist; a header with nothing under it is left out.
//
//   DesktopSidebar::Options options;
//   options.sections = {DesktopSection::connections, DesktopSection::settings};
//   options.localTerminal = launcher && launcher->isAvailable();
//   auto *sidebar = new DesktopSidebar(options, parent);
//   sidebar->setOpenSessionCount(sessions.size());    // shows "Active sessions" with a badge
//   sidebar->setSelectedSection(selected);             // highlights the effective section
//   connect(sidebar, &DesktopSidebar::sectionRequested, ...);
//
// Entries react to pointer clicks and take no keyboard focus: the sections are reached from the
// keyboard through the window's shortcuts.

#include "l10n/app_localizations.h"

#include <QAbstractButton>
#include <QList>
#include <QSet>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace qo {

enum class DesktopSection {
    activeSessions,
    connections,
    quickConnect,
    newConnection,
    tunnels,
    snippets,
    macros,
    sshConfigImport,
    keys,
    knownHosts,
    wireguard,
    tools,
    fleet,
    settings,
};

inline size_t qHash(DesktopSection section, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(section), seed);
}

// The section's toolbar title and sidebar label; the WireGuard section reads "VPN (WireGuard)" in
// every language.
QString desktopSectionTitle(DesktopSection section, const AppLocalizations &texts);
// A stable name of the section ("connections", "fleet"); its sidebar entry is named
// "desktop-sidebar-" and this key.
QString desktopSectionKey(DesktopSection section);
// The icon font name of the section's sidebar entry.
QString desktopSectionIcon(DesktopSection section);
// Active sessions without an open session show the saved connections instead; the selection itself
// stays, so the sessions come back with the next one opened.
DesktopSection effectiveSection(DesktopSection selected, int openSessionCount);

// One entry of the sidebar: icon, label (cut with an ellipsis) and an optional badge.
class SidebarItem : public QAbstractButton {
    Q_OBJECT
public:
    SidebarItem(const QString &iconName, const QString &label, QWidget *parent = nullptr);

    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }
    void setBadge(const QString &badge);
    QString badge() const { return m_badge; }
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_icon;
    QString m_badge;
    bool m_highlighted = false;
    bool m_hovered = false;
};

class DesktopSidebar : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The sections whose screens exist.
        QSet<DesktopSection> sections;
        bool localTerminal = false;
        bool vncViewer = false;
        bool glossary = false;
    };

    explicit DesktopSidebar(Options options, QWidget *parent = nullptr);

    void setOpenSessionCount(int count);
    void setSelectedSection(DesktopSection section);
    DesktopSection selectedSection() const { return m_selected; }

    // The entry of a section, or none when the sidebar does not show it.
    SidebarItem *itemFor(DesktopSection section) const;
    // Every entry from the top, shown or not.
    QList<SidebarItem *> items() const;
    // The visible entries' labels and the headers (upper case, as shown) from top to bottom.
    QStringList visibleTexts() const;

Q_SIGNALS:
    void sectionRequested(DesktopSection section);
    void localTerminalRequested();
    void vncViewerRequested();
    void glossaryRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColours();
    void build();
    void refresh();

    Options m_options;
    int m_sessions = 0;
    DesktopSection m_selected = DesktopSection::connections;
    QVBoxLayout *m_column = nullptr;
    QHash<DesktopSection, SidebarItem *> m_items;
    // Each header with the entries under it, so that an empty group hides its header.
    QList<QPair<QLabel *, QList<QWidget *>>> m_groups;
};

}  // namespace qo
