// `ls --color` over the real sshd painted by the terminal view in the dracula palette on a real X
// display: a screenshot for people to look at, and the colours of a few cells read back from it.

#include "l10n/locale_controller.h"
#include "widgets/terminal/terminal_search_bar.h"
#include "widgets/terminal/terminal_view.h"

#include "services/session/ssh_service_harness.h"
#include "support/xvfb_fixture.h"

#include <QDir>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace qo {
namespace {

using test::SessionWatch;
using test::waitUntil;

// The X server starts before main() creates the application object, so that Qt picks the display
// up; listing the tests needs none.
struct PrivateDisplay {
    std::unique_ptr<test::XvfbFixture> server;
    PrivateDisplay() {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return;
        server = std::make_unique<test::XvfbFixture>(QStringLiteral("1280x800x24"));
        if (!server->isRunning()) return;
        qputenv("DISPLAY", server->display().toUtf8());
        qunsetenv("QT_QPA_PLATFORM");
    }
};
PrivateDisplay privateDisplay;

class TerminalViewScreenshotTest : public test::SshServiceTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(privateDisplay.server && privateDisplay.server->isRunning());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        test::SshServiceTest::SetUp();
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    }
    void TearDown() override {
        view.reset();
        test::SshServiceTest::TearDown();
    }

    // The cell of `needle` on the visible screen: column and view row.
    std::optional<QPoint> find(const QString &needle) const {
        const auto &t = *session->terminal;
        for (int row = 0; row < t.rows(); ++row) {
            const int line = view->topLine() + row;
            const qsizetype at = t.lineText(line).indexOf(needle);
            if (at >= 0) return QPoint(static_cast<int>(at), row);
        }
        return std::nullopt;
    }
    // Whether any pixel of the cells [column, column + count) of a view row has exactly that colour.
    static bool anyPixel(const QImage &image, const TerminalView &view, QPoint cell, int count, const QColor &colour) {
        const QRect area = view.cellRect(cell.x(), cell.y()).united(view.cellRect(cell.x() + count - 1, cell.y()));
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (image.pixelColor(x, y) == colour) return true;
            }
        }
        return false;
    }

    test::SshdFixture sshd;
    std::shared_ptr<SSHSession> session;
    std::unique_ptr<TerminalView> view;
};

TEST_F(TerminalViewScreenshotTest, LsColorIsPaintedInTheDraculaPalette) {
    const XtermPalette dracula = builtInTheme(QStringLiteral("dracula"))->toXterm();
    SessionWatch &watch = newWatch();
    session = openWithKey(sshd, connectionTo(sshd), watch);
    ASSERT_EQ(session->state, SessionState::connected) << screen(session).toStdString();

    view = std::make_unique<TerminalView>();
    view->setColours(dracula);
    view->setTextStyle(terminalStyleFor(QStringLiteral("DejaVu Sans Mono"), 18));
    view->setTerminal(session->terminal);
    view->resize(900, 360);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->openTextInput();

    // A folder of its own with a directory, an executable, a link and a world-writable sticky directory.
    type(session, QStringLiteral("d=$(mktemp -d) && cd $d && mkdir projects && mkdir -m 1777 shared && "
                                 "touch notes.txt && printf '#!/bin/sh\\n' > deploy.sh && chmod +x deploy.sh && "
                                 "ln -s notes.txt latest && clear && unset LS_COLORS && ls --color"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("projects")).has_value() && find(QStringLiteral("$ ")).has_value(); }))
        << screen(session).toStdString();
    QTest::qWait(5 * TerminalView::kFrameIntervalMs);

    const QImage image = view->grab().toImage();
    const QString dir = qEnvironmentVariable("QO_BIN_DIR") + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + QStringLiteral("/terminal_view_ls_color.png")));

    const QColor blue = QColor::fromRgba(dracula.ansi[4]);
    const QColor green = QColor::fromRgba(dracula.ansi[2]);
    const QColor cyan = QColor::fromRgba(dracula.ansi[6]);
    const QColor background = QColor::fromRgba(dracula.background);
    const QColor foreground = QColor::fromRgba(dracula.foreground);
    const auto projects = find(QStringLiteral("projects"));
    const auto deploy = find(QStringLiteral("deploy.sh"));
    const auto latest = find(QStringLiteral("latest"));
    const auto shared = find(QStringLiteral("shared"));
    const auto notes = find(QStringLiteral("notes.txt"));
    ASSERT_TRUE(projects && deploy && latest && shared && notes) << screen(session).toStdString();

    EXPECT_TRUE(anyPixel(image, *view, *projects, 8, blue)) << "a directory is bold blue";
    EXPECT_FALSE(anyPixel(image, *view, *projects, 8, green));
    EXPECT_TRUE(anyPixel(image, *view, *deploy, 9, green)) << "an executable is bold green";
    EXPECT_TRUE(anyPixel(image, *view, *latest, 6, cyan)) << "a link is cyan";
    EXPECT_TRUE(anyPixel(image, *view, *notes, 9, foreground)) << "a plain file in the foreground colour";
    EXPECT_FALSE(anyPixel(image, *view, *notes, 9, blue));
    // Black on green for a sticky world-writable directory: the cell's corner shows the background.
    const QRect sharedCell = view->cellRect(shared->x(), shared->y());
    EXPECT_EQ(image.pixelColor(sharedCell.topLeft() + QPoint(1, 1)), green);
    EXPECT_EQ(image.pixelColor(view->cellRect(60, 10).center()), background)
        << "an empty cell";
    type(session, QStringLiteral("cd / && rm -rf \"$d\""));
}

TEST_F(TerminalViewScreenshotTest, AttributesWideCharactersAndASelectionAsPainted) {
    auto terminal = std::make_shared<SessionTerminal>(1000);
    view = std::make_unique<TerminalView>();
    view->setColours(builtInTheme(QStringLiteral("dracula"))->toXterm());
    view->setTextStyle(terminalStyleFor(QStringLiteral("JetBrains Mono"), 16));
    view->setTerminal(terminal);
    view->resize(900, 420);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    for (int i = 1; i <= 40; ++i) terminal->write(QStringLiteral("scroll-back line %1\r\n").arg(i));
    terminal->write(QByteArray(
        "\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munderline\x1b[0m \x1b[7minverse\x1b[0m "
        "\x1b[2mdim\x1b[0m \x1b[9mstrike\x1b[0m\r\n"
        "\x1b[31mred \x1b[32mgreen \x1b[33myellow \x1b[34mblue \x1b[35mmagenta \x1b[36mcyan\x1b[0m "
        "\x1b[91mbright red\x1b[0m \x1b[38;2;255;128;0mtruecolour\x1b[0m\r\n"
        "wide: \xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97 | \xed\x95\x9c\xea\xb8\x80 | caf\x65\xcc\x81 | \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\r\n"));
    for (int c = 0; c < 32; ++c) terminal->write(QStringLiteral("\x1b[48;5;%1m  ").arg(16 + c * 7).toUtf8());
    terminal->write(QByteArray("\x1b[0m\r\nselected text on this line\r\n$ "));
    const int line = terminal->scrollbackLineCount() + terminal->cursor().row - 1;
    view->setSelection({{0, line}, {13, line}, false});
    QTest::qWait(5 * TerminalView::kFrameIntervalMs);
    const QImage image = view->grab().toImage();
    const QString dir = qEnvironmentVariable("QO_BIN_DIR") + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + QStringLiteral("/terminal_view_attributes.png")));
    EXPECT_EQ(view->selectedText(), QStringLiteral("selected text"));
}

TEST_F(TerminalViewScreenshotTest, TheSearchBarAndTheAddressList) {
    LocaleController locale;
    locale.setSettingsCode(QStringLiteral("en"));
    locale.install();
    const ShellTheme theme = *builtInTheme(QStringLiteral("dracula"));
    auto terminal = std::make_shared<SessionTerminal>(1000);
    QWidget window;
    window.resize(900, 480);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new TerminalSearchBar(&window);
    bar->setTheme(theme);
    bar->setTerminalSource([&] { return terminal.get(); });
    auto *termView = new TerminalView(&window);
    termView->setColours(theme.toXterm());
    termView->setTextStyle(terminalStyleFor(QStringLiteral("Fira Code"), 15));
    termView->setTerminal(terminal);
    layout->addWidget(bar);
    layout->addWidget(termView, 1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int i = 1; i <= 30; ++i) {
        terminal->write(QStringLiteral("[%1] GET /api/items/%2 200 %3 ms\r\n").arg(10 + i).arg(i).arg(i * 7));
        if (i % 9 == 0) terminal->write(QStringLiteral("[%1] ERROR upstream timed out, see https://status.example.com/incidents/%2.\r\n").arg(10 + i).arg(i));
    }
    terminal->write(QByteArray("docs at (https://docs.example.org/guide_(v2)) and <http://localhost:8080/health>\r\n$ "));
    bar->toggle();
    bar->findChild<QLineEdit *>(QStringLiteral("terminalSearchField"))->setText(QStringLiteral("error"));
    bar->flushSearch();
    bar->step(1);
    QTest::qWait(5 * TerminalView::kFrameIntervalMs);
    const QString dir = qEnvironmentVariable("QO_BIN_DIR") + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    EXPECT_EQ(bar->hits().size(), 3u);
    EXPECT_TRUE(window.grab().save(dir + QStringLiteral("/terminal_search_bar.png")));

    UrlListDialog urls(extractUrls(*terminal), theme, &window);
    EXPECT_EQ(extractUrls(*terminal).size(), 5);
    urls.resize(560, 320);
    urls.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&urls));
    EXPECT_TRUE(urls.grab().save(dir + QStringLiteral("/terminal_url_list.png")));
}

}  // namespace
}  // namespace qo
