// The main window's sidebar: its rows in their order, only the sections that exist, the active
// sessions entry with the first session, and the effective-section rule.
#include "widgets/desktop_sidebar.h"

#include "l10n/locale_controller.h"
#include "support/qt_print.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qo {
namespace {

using S = DesktopSection;

const QSet<S> kEverySection = {S::activeSessions, S::connections, S::quickConnect, S::newConnection, S::tunnels,
                               S::snippets,       S::macros,      S::sshConfigImport, S::keys,      S::knownHosts,
                               S::wireguard,      S::tools,       S::fleet,        S::settings};

struct Rig {
    LocaleController locale;
    explicit Rig(const char *language = "en") {
        locale.setSettingsCode(QString::fromLatin1(language));
        locale.install();
    }
};

TEST(DesktopSidebarTest, EveryRowInOrderWithActiveSessionsOnlyWhileOneIsOpen) {
    Rig rig;
    DesktopSidebar sidebar({kEverySection, true, true, true});
    sidebar.show();
    const QStringList rows = {
        QStringLiteral("SESSIONS"), QStringLiteral("Saved connections"), QStringLiteral("Quick connect"),
        QStringLiteral("Local terminal"), QStringLiteral("New connection"), QStringLiteral("LIBRARY"),
        QStringLiteral("SSH tunnels"), QStringLiteral("Snippets"), QStringLiteral("Macros"), QStringLiteral("SECURITY"),
        QStringLiteral("Import ~/.ssh/config"), QStringLiteral("SSH key manager"), QStringLiteral("Known hosts"),
        QStringLiteral("VPN (WireGuard)"), QStringLiteral("UTILITIES"), QStringLiteral("Tools"), QStringLiteral("Fleet"),
        QStringLiteral("VNC viewer"), QStringLiteral("APP"), QStringLiteral("Glossary"), QStringLiteral("Settings")};
    EXPECT_EQ(sidebar.visibleTexts(), rows);
    EXPECT_EQ(sidebar.itemFor(S::activeSessions), nullptr);

    sidebar.setOpenSessionCount(2);
    QStringList withSessions = rows;
    withSessions.insert(1, QStringLiteral("Active sessions [2]"));
    EXPECT_EQ(sidebar.visibleTexts(), withSessions);
    ASSERT_NE(sidebar.itemFor(S::activeSessions), nullptr);

    for (SidebarItem *item : sidebar.items()) EXPECT_EQ(item->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(sidebar.findChild<SidebarItem *>(QStringLiteral("desktop-sidebar-fleet")), nullptr);
    EXPECT_NE(sidebar.findChild<SidebarItem *>(QStringLiteral("desktop-sidebar-glossary")), nullptr);
    EXPECT_NE(sidebar.findChild<SidebarItem *>(QStringLiteral("desktop-sidebar-local-terminal")), nullptr);
}

TEST(DesktopSidebarTest, OnlySectionsThatExistAreShownAndEmptyHeadersGo) {
    Rig rig;
    DesktopSidebar sidebar({{S::connections, S::settings}, false, false, false});
    sidebar.show();
    EXPECT_EQ(sidebar.visibleTexts(), (QStringList{QStringLiteral("SESSIONS"), QStringLiteral("Saved connections"),
                                                    QStringLiteral("APP"), QStringLiteral("Settings")}));
    // Without its screen, active sessions stays out even with sessions open.
    sidebar.setOpenSessionCount(1);
    EXPECT_EQ(sidebar.itemFor(S::activeSessions), nullptr);
}

TEST(DesktopSidebarTest, TheEffectiveSectionIsHighlighted) {
    EXPECT_EQ(effectiveSection(S::activeSessions, 0), S::connections);
    EXPECT_EQ(effectiveSection(S::activeSessions, 1), S::activeSessions);
    EXPECT_EQ(effectiveSection(S::keys, 0), S::keys);

    Rig rig;
    DesktopSidebar sidebar({kEverySection});
    sidebar.show();
    EXPECT_TRUE(sidebar.itemFor(S::connections)->isHighlighted());
    sidebar.setOpenSessionCount(1);
    sidebar.setSelectedSection(S::activeSessions);
    EXPECT_TRUE(sidebar.itemFor(S::activeSessions)->isHighlighted());
    EXPECT_FALSE(sidebar.itemFor(S::connections)->isHighlighted());
    // Closing the last session shows the saved connections; the selection stays for the next one.
    sidebar.setOpenSessionCount(0);
    EXPECT_TRUE(sidebar.itemFor(S::connections)->isHighlighted());
    EXPECT_EQ(sidebar.selectedSection(), S::activeSessions);
    sidebar.setOpenSessionCount(1);
    EXPECT_TRUE(sidebar.itemFor(S::activeSessions)->isHighlighted());
}

TEST(DesktopSidebarTest, ClicksAskForTheirSectionOrPage) {
    Rig rig;
    DesktopSidebar sidebar({kEverySection, true, true, true});
    sidebar.resize(220, 1200);
    sidebar.show();
    QSignalSpy sections(&sidebar, &DesktopSidebar::sectionRequested);
    QSignalSpy local(&sidebar, &DesktopSidebar::localTerminalRequested);
    QSignalSpy vnc(&sidebar, &DesktopSidebar::vncViewerRequested);
    QSignalSpy glossary(&sidebar, &DesktopSidebar::glossaryRequested);
    QTest::mouseClick(sidebar.itemFor(S::knownHosts), Qt::LeftButton);
    QTest::mouseClick(sidebar.findChild<SidebarItem *>(QStringLiteral("desktop-sidebar-local-terminal")), Qt::LeftButton);
    QTest::mouseClick(sidebar.findChild<SidebarItem *>(QStringLiteral("desktop-sidebar-vnc")), Qt::LeftButton);
    QTest::mouseClick(sidebar.findChild<SidebarItem *>(QStringLiteral("desktop-sidebar-glossary")), Qt::LeftButton);
    ASSERT_EQ(sections.count(), 1);
    EXPECT_EQ(sections.at(0).at(0).value<S>(), S::knownHosts);
    EXPECT_EQ(local.count(), 1);
    EXPECT_EQ(vnc.count(), 1);
    EXPECT_EQ(glossary.count(), 1);
    // Pages are never highlighted.
    EXPECT_FALSE(sidebar.findChild<SidebarItem *>(QStringLiteral("desktop-sidebar-vnc"))->isHighlighted());
}

TEST(DesktopSidebarTest, TheWireGuardEntryReadsTheSameInEveryLanguage) {
    for (const char *language : {"de", "ja", "fr", "zh"}) {
        SCOPED_TRACE(language);
        Rig rig(language);
        DesktopSidebar sidebar({kEverySection});
        EXPECT_EQ(sidebar.itemFor(S::wireguard)->text(), QStringLiteral("VPN (WireGuard)"));
        EXPECT_NE(sidebar.itemFor(S::connections)->text(), QStringLiteral("Saved connections"));
    }
}

}  // namespace
}  // namespace qo
