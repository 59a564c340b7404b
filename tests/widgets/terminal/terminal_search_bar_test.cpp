// The search bar and the address list as a user drives them: type, step through hits, copy, close;
// open and copy addresses.

#include "l10n/locale_controller.h"
#include "platform/terminal/terminal_emulator.h"
#include "widgets/terminal/terminal_search_bar.h"

#include "support/qt_print.h"
#include "support/run_task.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace qo {
namespace {

class TerminalSearchBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
        terminal.write(QByteArray("make\r\nerror: one\r\nok\r\nError: two\r\nwarning\r\nERROR three"));
        window.resize(600, 400);
        bar = new TerminalSearchBar(&window);
        bar->setTheme(*builtInTheme(QStringLiteral("dracula")));
        bar->setTerminalSource([this] { return &terminal; });
        window.show();
    }
    QString counter() const { return bar->findChild<QLabel *>(QStringLiteral("terminalSearchCounter"))->text(); }
    QLineEdit *field() const { return bar->findChild<QLineEdit *>(QStringLiteral("terminalSearchField")); }
    QToolButton *button(const char *name) const { return bar->findChild<QToolButton *>(QString::fromLatin1(name)); }

    LocaleController locale;
    TerminalEmulator terminal{100, 40, 8};
    QWidget window;
    TerminalSearchBar *bar = nullptr;
};

TEST_F(TerminalSearchBarTest, TypingSearchesAfterAPauseAndTheButtonsWrapAround) {
    bar->toggle();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return field()->hasFocus(); }, std::chrono::seconds(2)));
    EXPECT_EQ(counter(), QStringLiteral("0/0"));
    EXPECT_FALSE(button("terminalSearchNext")->isEnabled());

    QTest::keyClicks(field(), QStringLiteral("error"));
    EXPECT_TRUE(bar->hits().empty()) << "not before the pause";
    ASSERT_TRUE(test::waitUntil([&] { return !bar->hits().empty(); }, std::chrono::seconds(2)));
    EXPECT_EQ(bar->hits().size(), 3u);
    EXPECT_EQ(counter(), QStringLiteral("1/3"));
    QTest::mouseClick(button("terminalSearchPrevious"), Qt::LeftButton);
    EXPECT_EQ(counter(), QStringLiteral("3/3")) << "previous before the first is the last";
    QTest::mouseClick(button("terminalSearchNext"), Qt::LeftButton);
    EXPECT_EQ(counter(), QStringLiteral("1/3")) << "next after the last is the first";
    EXPECT_EQ(button("terminalSearchPrevious")->toolTip(), QStringLiteral("Previous match"));
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Search…"));

    // Tapping a hit selects it and copies its line.
    QSignalSpy messages(bar, &TerminalSearchBar::message);
    auto *list = bar->findChild<QListWidget *>(QStringLiteral("terminalSearchHits"));
    ASSERT_EQ(list->count(), 3);
    EXPECT_LE(list->height(), TerminalSearchBar::kMaxListHeight);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(counter(), QStringLiteral("2/3"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Error: two"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(), QStringLiteral("Line copied to clipboard"));
    EXPECT_EQ(messages[0][1].toInt(), 1000);

    // A narrower query keeps the index within the new hits.
    field()->setText(QStringLiteral("error three"));
    bar->flushSearch();
    EXPECT_EQ(counter(), QStringLiteral("1/1"));
    field()->setText(QStringLiteral("nothing like it"));
    bar->flushSearch();
    EXPECT_EQ(counter(), QStringLiteral("0/0"));
    EXPECT_FALSE(list->isVisible());
}

TEST_F(TerminalSearchBarTest, EscapeClosesAndForgetsTheQuery) {
    bar->toggle();
    field()->setText(QStringLiteral("ok"));
    bar->flushSearch();
    ASSERT_EQ(bar->hits().size(), 1u);
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isOpen());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(bar->hits().empty());
    EXPECT_EQ(bar->currentIndex(), 0);
    bar->toggle();
    EXPECT_TRUE(field()->text().isEmpty());
    bar->setTerminalSource([] { return static_cast<TerminalEmulator *>(nullptr); });
    field()->setText(QStringLiteral("ok"));
    bar->flushSearch();
    EXPECT_TRUE(bar->hits().empty()) << "no focused session, no hits";
}

TEST(UrlListDialogTest, AddressesOpenAndCopyAndAFailureIsReported) {
    LocaleController locale;
    locale.setSettingsCode(QStringLiteral("en"));
    locale.install();
    const ShellTheme theme = *builtInTheme(QStringLiteral("dracula"));
    UrlListDialog dialog({QStringLiteral("https://a.example/x"), QStringLiteral("http://b.example/")}, theme);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("URLs in this session"));
    QList<QUrl> opened;
    bool succeed = true;
    dialog.setOpener([&](const QUrl &url) {
        opened << url;
        return succeed;
    });
    QSignalSpy messages(&dialog, &UrlListDialog::message);
    const auto opens = dialog.findChildren<QPushButton *>(QStringLiteral("urlOpen"));
    const auto copies = dialog.findChildren<QToolButton *>(QStringLiteral("urlCopy"));
    ASSERT_EQ(opens.size(), 2);
    ASSERT_EQ(copies.size(), 2);
    opens[0]->click();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://a.example/x"))}));
    EXPECT_TRUE(messages.isEmpty());
    succeed = false;
    opens[1]->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(), QStringLiteral("Couldn't open the link"));
    copies[1]->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://b.example/"));
    EXPECT_EQ(messages.last()[0].toString(), QStringLiteral("Line copied to clipboard"));
    dialog.openAddress(QStringLiteral("http://[broken"));
    EXPECT_EQ(opened.size(), 2) << "an address that does not parse is ignored";

    UrlListDialog empty({}, theme);
    auto *label = empty.findChild<QLabel *>(QStringLiteral("urlListEmpty"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("No URLs found in the terminal output."));
}

}  // namespace
}  // namespace qo
