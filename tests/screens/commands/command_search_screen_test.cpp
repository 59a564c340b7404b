// The command search page against the scripted local service (results, an error status, an answer
// without commands, copy and the picker's Insert), and the glossary page with the exact icons.

#include "screens/commands/command_search_screen.h"
#include "screens/commands/glossary_screen.h"

#include "screens/screen_test_util.h"

#include "support/launch_task.h"
#include "support/net_util.h"
#include "support/process_util.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/page_stack.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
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

class CommandSearchScreenTest : public test::ScreenTest {
protected:
    void SetUp() override {
        test::ScreenTest::SetUp();
        port = test::freeTcpPort();
        QString error;
        server = test::startServer(
            u"/usr/bin/python3"_s,
            {QStringLiteral(QO_SUPPORT_DIR "/command_search_server.py"), QString::number(port), dir.filePath(u"log"_s)},
            dir.filePath(u"out"_s), port, &error);
        ASSERT_TRUE(server) << error.toStdString();
    }
    void TearDown() override {
        test::stopServer(server);
        test::ScreenTest::TearDown();
    }
    CommandSearchOptions options(bool picker = false) {
        return {.pickerMode = picker, .base = QUrl(u"http://127.0.0.1:%1"_s.arg(port)), .clock = &clock};
    }
    void ask(CommandSearchScreen *screen, const QString &query) {
        screen->queryField()->setText(query);
        QTest::keyClick(screen->queryField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        spin();
    }

    QTemporaryDir dir;
    quint16 port = 0;
    std::unique_ptr<QProcess> server;
};

TEST_F(CommandSearchScreenTest, ShowsResultsErrorsAndCopies) {
    auto *screen = new CommandSearchScreen(*app, options());
    show(screen);
    EXPECT_TRUE(
        test::hasLabel(screen, u"Format: command + option. Try: \"find name\", \"tar extract\", \"grep recursive\""_s));
    auto *credit = screen->findChild<QLabel *>(u"command-search-credit"_s);
    EXPECT_TRUE(credit->text().startsWith(u"Powered by 127.0.0.1 "_s)) << credit->text().toStdString();

    ask(screen, u"tar extract"_s);
    ASSERT_EQ(screen->results().size(), 2);
    EXPECT_TRUE(test::hasLabel(screen, u"tar -xzf file.tar.gz"_s));
    EXPECT_TRUE(test::hasLabel(screen, u"extract a gzipped tar"_s));
    auto *use = screen->findChild<QPushButton *>(u"command-use-1"_s);
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->text(), u"Copy"_s);
    use->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"tar -tzf file.tar.gz"_s);
    EXPECT_EQ(toastText(), u"Copied to clipboard"_s);

    ask(screen, u"missing"_s);
    EXPECT_TRUE(screen->results().isEmpty());
    EXPECT_TRUE(screen->errorLabel()->isVisibleTo(screen));
    EXPECT_EQ(screen->errorLabel()->text(),
              u"CommandSearchException: 127.0.0.1 returned 404: Unknown topic: missing"_s);

    ask(screen, u"latin"_s);  // a comment and a command
    EXPECT_FALSE(screen->errorLabel()->isVisibleTo(screen));
    EXPECT_TRUE(test::hasLabel(screen, u"du -sh café"_s));
}

TEST_F(CommandSearchScreenTest, ThePickerHandsTheCommandBackWithoutRunningIt) {
    auto session = connectedTab(u"b"_s);
    auto *stack = new kit::PageStack;
    stack->push(new QWidget);
    show(stack);
    auto *page = new CommandSearchScreen(*app, options(/*picker=*/true));
    auto picking = launchTask(pushPicker(stack->top(), page, page->result()));
    spin();
    ask(page, u"tar"_s);
    auto *use = page->findChild<QPushButton *>(u"command-use-0"_s);
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->text(), u"Insert"_s);
    use->click();
    ASSERT_TRUE(waitUntil([&] { return picking->done; }));
    EXPECT_EQ(picking->value, std::optional<QString>(u"tar -xzf file.tar.gz"_s));
    EXPECT_TRUE(sent.value(u"b"_s).isEmpty()) << "nothing is sent without the user's Enter";
}

TEST_F(CommandSearchScreenTest, ClosingThePageWhileAnAnswerStallsEndsTheRequest) {
    auto *screen = new CommandSearchScreen(*app, options());
    show(screen);
    screen->queryField()->setText(u"stall"_s);
    QTest::keyClick(screen->queryField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return test::readFile(dir.filePath(u"log"_s)).contains("GET /stall"); }));
    EXPECT_TRUE(screen->isLoading());
    host.reset();
    spin();
    clock.advance(CommandSearchService::kTimeLimit);
    spin();
}

TEST_F(CommandSearchScreenTest, TheGlossaryShowsItsSectionsWithIconsOfTheFont) {
    for (const QString &name : glossaryIconNames()) EXPECT_TRUE(kit::hasIcon(glossaryIcon(name))) << name.toStdString();
    auto *screen = new GlossaryScreen;
    show(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->isLoaded(); }));
    const GlossaryData data = loadGlossary(u"en"_s);
    ASSERT_FALSE(data.sections.isEmpty());
    for (const GlossarySection &s : data.sections) {
        EXPECT_NE(screen->findChild<QWidget *>(u"glossary-section-"_s + s.id), nullptr) << s.id.toStdString();
        for (const GlossaryEntry &e : s.entries) {
            auto *row = screen->findChild<QWidget *>(u"glossary-entry-"_s + e.id);
            ASSERT_NE(row, nullptr) << e.id.toStdString();
            EXPECT_TRUE(row->isVisibleTo(screen)) << "sections start open";
            EXPECT_EQ(row->findChild<QLabel *>(u"glossary-icon"_s)->property("iconName").toString(),
                      glossaryIcon(e.icon));
        }
    }
    // A section folds away on its heading.
    const GlossarySection &first = data.sections.first();
    screen->findChild<QToolButton *>(u"glossary-heading-"_s + first.id)->click();
    EXPECT_FALSE(screen->findChild<QWidget *>(u"glossary-entry-"_s + first.entries.first().id)->isVisibleTo(screen));
}

}  // namespace
}  // namespace qo
