// The macros, snippets, command search and glossary screens with realistic data, rendered on Xvfb
// for people to look at: the macro list and its editor, a run's progress message, the snippet list
// and its variables dialog, the search with results and with an error, and the glossary.

#include "screens/commands/command_search_screen.h"
#include "screens/commands/glossary_screen.h"
#include "screens/commands/macros_screen.h"
#include "screens/commands/snippets_screen.h"

#include "screens/screen_test_util.h"
#include "screens/screenshot_fixture.h"

#include "services/commands/macro_service.h"
#include "support/launch_task.h"
#include "support/net_util.h"
#include "support/process_util.h"
#include "support/screenshot.h"

#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::launchTask;
using test::runTask;
using test::spin;
using test::waitUntil;

class CommandsScreenshotTest : public test::ScreenshotFixture<test::ScreenTest> {
protected:
    void shoot(QWidget *screen, const QString &name, QSize size, const QStringList &mustShow, bool dialogs = false) {
        if (!host || screen->window() != host.get()) show(screen);
        host->resize(size);
        spin(20);
        EXPECT_TRUE(test::showsTexts(host.get(), mustShow)) << name.toStdString();
        const QString path =
            dialogs ? test::saveScreenshotWithDialogs(host.get(), name) : test::saveScreenshot(host.get(), name);
        EXPECT_FALSE(path.isEmpty());
    }
    void seedMacros() {
        runTask(macros.init());
        runTask(macros.add({u"m1"_s,
                            u"Deploy web app"_s,
                            u"Pull, build and restart the service"_s,
                            {{u"cd /srv/app && git pull"_s, {}, u"$ "_s},
                             {u"npm ci && npm run build"_s, std::chrono::milliseconds(500), u"built in"_s},
                             {u"sudo systemctl restart app"_s, {}, {}}}}));
        runTask(macros.add({u"m2"_s, u"Disk report"_s, std::nullopt, {{u"df -h"_s, {}, {}}}}));
        runTask(macros.add({u"m3"_s,
                            u"Rotate logs"_s,
                            std::nullopt,
                            {{u"sudo logrotate -f /etc/logrotate.conf"_s, {}, {}}, {u"ls -lh /var/log"_s, {}, {}}}}));
    }
    void seedSnippets() {
        for (const Snippet &s :
             {Snippet{u"s1"_s, u"Follow a log"_s, u"tail -n {{lines}} -f /var/log/{{file}}"_s, std::nullopt},
              Snippet{u"s2"_s, u"Largest folders"_s, u"du -xh {{path}} | sort -rh | head -20"_s, std::nullopt},
              Snippet{u"s3"_s, u"Listening ports"_s, u"ss -ltnp\n# then check the firewall"_s, std::nullopt}}) {
            runTask(app->saveSnippet(s));
        }
    }
    quint16 startSearchServer(QTemporaryDir &dir) {
        const quint16 port = test::freeTcpPort();
        QString error;
        server = test::startServer(
            u"/usr/bin/python3"_s,
            {QStringLiteral(QO_SUPPORT_DIR "/command_search_server.py"), QString::number(port), dir.filePath(u"log"_s)},
            dir.filePath(u"out"_s), port, &error);
        EXPECT_TRUE(server) << error.toStdString();
        return port;
    }
    void TearDown() override {
        if (server) test::stopServer(server);
        test::ScreenshotFixture<test::ScreenTest>::TearDown();
    }

    MacroService macros;
    std::unique_ptr<QProcess> server;
};

TEST_F(CommandsScreenshotTest, MacroListAndProgress) {
    QO_RUN_UNDER_XVFB();
    seedMacros();
    auto *screen = new MacrosScreen(*app, macros, &clock);
    shoot(screen, u"macros"_s, {560, 520},
          {u"Deploy web app"_s, u"Pull, build and restart the service"_s, u"3 steps"_s, u"Disk report"_s, u"1 step"_s});
    connectedTab(u"b"_s);
    screen->findChild<QToolButton *>(MacrosScreen::runKey(u"m1"_s))->click();
    spin();
    shoot(screen, u"macro_progress"_s, {560, 520}, {u"Running 1/3…"_s, u"Cancel"_s});
}

TEST_F(CommandsScreenshotTest, MacroEditor) {
    QO_RUN_UNDER_XVFB();
    seedMacros();
    shoot(new MacroEditScreen(macros, macros.macros().first(), false, {}), u"macro_editor"_s, {700, 820},
          {u"Edit macro"_s, u"Deploy web app"_s, u"Step 1"_s, u"Step 3"_s, u"npm ci && npm run build"_s, u"500"_s});
}

TEST_F(CommandsScreenshotTest, SnippetListAndVariablesDialog) {
    QO_RUN_UNDER_XVFB();
    seedSnippets();
    SnippetActions actions;
    actions.insert = [](Snippet, QString) -> QCoro::Task<void> { co_return; };
    actions.run = actions.insert;
    auto *screen = new SnippetsScreen(*app, {.actions = actions});
    shoot(screen, u"snippets"_s, {620, 480},
          {u"Snippets"_s, u"Follow a log"_s, u"tail -n {{lines}} -f /var/log/{{file}}"_s, u"Listening ports"_s,
           u"ss -ltnp"_s});
    screen->findChild<QToolButton *>(SnippetsScreen::pasteKey(u"s1"_s))->click();
    ASSERT_TRUE(waitUntil([] { return test::openDialog() != nullptr; }));
    QDialog *dialog = test::openDialog();
    dialog->findChild<QLineEdit *>(u"snippet-var-lines"_s)->setText(u"200"_s);
    shoot(screen, u"snippet_variables"_s, {620, 480}, {}, /*dialogs=*/true);
    EXPECT_TRUE(test::showsTexts(dialog, {u"Fill in variables — Follow a log"_s, u"lines"_s, u"file"_s, u"Paste"_s}));
    dialog->reject();
    spin();
}

TEST_F(CommandsScreenshotTest, SearchWithResultsAndWithAnError) {
    QO_RUN_UNDER_XVFB();
    QTemporaryDir dir;
    const quint16 port = startSearchServer(dir);
    auto *screen = new CommandSearchScreen(*app, {.base = QUrl(u"http://127.0.0.1:%1"_s.arg(port)), .clock = &clock});
    show(screen);
    for (const auto &[query, name, texts] : {std::tuple{u"tar extract gz"_s, u"command_search"_s,
                                                        QStringList{u"tar -xzf file.tar.gz"_s, u"list its files"_s}},
                                             std::tuple{u"missing"_s, u"command_search_error"_s,
                                                        QStringList{u"returned 404: Unknown topic: missing"_s}}}) {
        screen->queryField()->setText(query);
        QTest::keyClick(screen->queryField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        shoot(screen, name, {820, 560}, texts);
    }
}

TEST_F(CommandsScreenshotTest, Glossary) {
    QO_RUN_UNDER_XVFB();
    auto *screen = new GlossaryScreen;
    show(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->isLoaded(); }));
    shoot(screen, u"glossary"_s, {640, 760}, {u"Glossary"_s, u"Connections"_s, u"Host key"_s});
}

}  // namespace
}  // namespace qo
