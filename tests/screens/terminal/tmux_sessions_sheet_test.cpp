// The tmux sessions sheet against tmux on a real SSH server: the list, switching (the sheet closes),
// new and rename (it refreshes and stays), names the dialog refuses, the server's own error, and a
// server without tmux on its PATH. A fake runner covers a server that does not answer.

#include "screens/terminal/tmux_sessions_sheet.h"

#include "screens/screen_test_util.h"

#include "screens/screen_parts.h"
#include "support/sshd_fixture.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using test::byText;
using test::hasLabel;
using test::runTask;
using test::spin;
using test::waitUntil;

class TmuxSessionsSheetTest : public test::ScreenTest {
protected:
    void TearDown() override {
        if (sshd) sshd->runAsUser(QStringLiteral("tmux kill-server"));
        test::ScreenTest::TearDown();
    }

    // A connected session on a fresh server; extra sshd_config lines as given.
    std::shared_ptr<SSHSession> connect(const QString &extraConfig = {}) {
        test::SshdFixture::Options options;
        options.extraConfig = extraConfig;
        sshd = std::make_unique<test::SshdFixture>(options);
        EXPECT_TRUE(sshd->isRunning()) << sshd->error().toStdString();
        saveServer(*sshd);
        auto s = runTask(app->openSession(app->connections().at(0)));
        EXPECT_EQ(s->state, SessionState::connected) << s->terminal->bufferText().toStdString();
        auto *window = new QWidget;
        show(window);
        return s;
    }
    QString tmux(const QString &args) const {
        return QString::fromUtf8(sshd->runAsUser(QStringLiteral("tmux ") + args).out);
    }
    TmuxSessionsSheet *openSheet(const std::shared_ptr<SSHSession> &s) {
        openTmuxSessionsSheet(*app, s->id, host.get());
        TmuxSessionsSheet *sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (sheet = qobject_cast<TmuxSessionsSheet *>(test::openDialog())); }));
        if (sheet) waitLoaded(sheet);
        return sheet;
    }
    static void waitLoaded(TmuxSessionsSheet *sheet) {
        EXPECT_TRUE(waitUntil([&] { return !sheet->isLoading(); }, std::chrono::seconds(20)));
        spin();
    }
    // Each shown row as "name [in use] / N windows".
    static QStringList rows(TmuxSessionsSheet *sheet) {
        QStringList out;
        for (QPushButton *row : sheet->findChildren<QPushButton *>(QStringLiteral("tmux-session-row"))) {
            if (!row->isVisibleTo(sheet)) continue;
            QString text = row->accessibleName();
            if (auto *badge = row->findChild<QLabel *>(QStringLiteral("tmux-session-attached")))
                text += QLatin1Char(' ') + badge->text();
            text += QStringLiteral(" / ") + row->findChild<QLabel *>(QStringLiteral("tmux-session-windows"))->text();
            out << text;
        }
        return out;
    }
    static QPushButton *row(TmuxSessionsSheet *sheet, const QString &name) {
        for (QPushButton *r : sheet->findChildren<QPushButton *>(QStringLiteral("tmux-session-row"))) {
            if (r->accessibleName() == name && r->isVisibleTo(sheet)) return r;
        }
        return nullptr;
    }
    // The name dialog in front of the sheet.
    static QDialog *nameDialog() {
        QDialog *d = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            d = nullptr;
            for (QWidget *w : QApplication::allWidgets()) {
                auto *candidate = qobject_cast<QDialog *>(w);
                if (candidate && candidate->isVisible() &&
                    candidate->objectName() == QLatin1String("tmux-session-name-dialog"))
                    d = candidate;
            }
            return d != nullptr;
        }));
        return d;
    }
    static void type(QDialog *dialog, const QString &text) {
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("tmux-session-name-field"));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // The Tab key moves the focus: a tab arrives in the field only by pasting.
        if (text.contains(QLatin1Char('\t')))
            field->setText(text);
        else
            QTest::keyClicks(field, text);
    }
    static QString fieldError(QDialog *dialog) {
        auto *field = dialog->findChild<FormField *>();
        return field ? field->error() : QStringLiteral("<no field>");
    }
    // Waits until the attached client of the user's interactive shell sits in `name`.
    bool clientIn(const QString &name) {
        return waitUntil([&] { return tmux(QStringLiteral("list-clients -F '#{session_name}'")).trimmed() == name; },
                         std::chrono::seconds(20));
    }

    std::unique_ptr<test::SshdFixture> sshd;
};

TEST_F(TmuxSessionsSheetTest, ListsCreatesRenamesAndSwitchesOnTheServer) {
    auto s = connect();
    TmuxSessionsSheet *sheet = openSheet(s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(hasLabel(sheet, QStringLiteral("No tmux sessions on this server yet"))) << "tmux there, no server";
    sheet->reject();
    spin();

    // The user's shell attaches to "main"; another session waits detached.
    s->writeStdin(QStringLiteral("tmux new-session -s main\r"));
    ASSERT_TRUE(clientIn(QStringLiteral("main"))) << s->terminal->bufferText().toStdString();
    tmux(QStringLiteral("new-session -d -s 'it'\\''s other' && tmux new-window -t main"));
    sheet = openSheet(s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(hasLabel(sheet, QStringLiteral("tmux sessions")));
    EXPECT_EQ(rows(sheet),
              (QStringList{QStringLiteral("it's other / 1 window"), QStringLiteral("main in use / 2 windows")}));

    // New: invalid names stay in the dialog with the reason; a valid one creates and switches.
    byText<QPushButton>(sheet, QStringLiteral("New"))->click();
    QDialog *dialog = nameDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(hasLabel(dialog, QStringLiteral("New tmux session")));
    const QString invalid = QStringLiteral("No dots or colons: tmux uses them to separate session, window and pane.");
    for (const QString &bad :
         {QStringLiteral("   "), QStringLiteral("a.b"), QStringLiteral("a:b"), QStringLiteral("a\tb")}) {
        type(dialog, bad);
        byText<QPushButton>(dialog, QStringLiteral("Save"))->click();
        spin();
        EXPECT_TRUE(dialog->isVisible()) << bad.toStdString();
        EXPECT_EQ(fieldError(dialog), invalid) << bad.toStdString();
    }
    QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("tmux-session-name-field")), QStringLiteral("x"));
    EXPECT_EQ(fieldError(dialog), QString()) << "typing clears the error";
    type(dialog, QStringLiteral("  work  "));
    QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("tmux-session-name-field")), Qt::Key_Return);
    ASSERT_TRUE(clientIn(QStringLiteral("work")));
    ASSERT_TRUE(waitUntil([&] { return rows(sheet).size() == 3; }, std::chrono::seconds(20)));
    EXPECT_EQ(rows(sheet), (QStringList{QStringLiteral("it's other / 1 window"), QStringLiteral("main / 2 windows"),
                                        QStringLiteral("work in use / 1 window")}));
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays open";

    // Rename, prefilled with the old name.
    row(sheet, QStringLiteral("work"))->findChild<QToolButton *>(QStringLiteral("tmux-session-rename"))->click();
    dialog = nameDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(hasLabel(dialog, QStringLiteral("Rename session")));
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("tmux-session-name-field"))->text(),
              QStringLiteral("work"));
    type(dialog, QStringLiteral("deploy"));
    byText<QPushButton>(dialog, QStringLiteral("Save"))->click();
    ASSERT_TRUE(waitUntil([&] { return row(sheet, QStringLiteral("deploy")) != nullptr; }, std::chrono::seconds(20)));
    EXPECT_EQ(row(sheet, QStringLiteral("work")), nullptr);

    // The server refuses a rename to a taken name: its words in the band, the list as it was.
    row(sheet, QStringLiteral("deploy"))->findChild<QToolButton *>(QStringLiteral("tmux-session-rename"))->click();
    dialog = nameDialog();
    ASSERT_NE(dialog, nullptr);
    type(dialog, QStringLiteral("main"));
    byText<QPushButton>(dialog, QStringLiteral("Save"))->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->actionError().has_value(); }, std::chrono::seconds(20)));
    spin();
    auto *band = sheet->findChild<QLabel *>(QStringLiteral("tmux-sessions-error"));
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->isVisibleTo(sheet));
    EXPECT_EQ(band->text(), QStringLiteral("The server said: duplicate session: main"));
    EXPECT_EQ(rows(sheet).size(), 3);

    // A click on a row switches the client there and closes the sheet.
    QPointer<TmuxSessionsSheet> guard(sheet);
    row(sheet, QStringLiteral("it's other"))->click();
    EXPECT_TRUE(clientIn(QStringLiteral("it's other")));
    EXPECT_TRUE(waitUntil([&] { return !guard || !guard->isVisible(); }));
}

TEST_F(TmuxSessionsSheetTest, AServerWithoutTmuxOnItsPathCannotBeAskedAndOffersARetry) {
    auto s = connect(QStringLiteral("SetEnv PATH=/nonexistent"));
    const auto probe = sshd->runAsUser(QStringLiteral("command -v tmux || echo none"));
    ASSERT_EQ(QString::fromUtf8(probe.out).trimmed(), QStringLiteral("none")) << "the server's PATH hides tmux";
    TmuxSessionsSheet *sheet = openSheet(s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isUnavailable());
    EXPECT_TRUE(hasLabel(sheet, QStringLiteral("The server couldn't be asked")));
    QPushButton *retry = byText<QPushButton>(sheet, QStringLiteral("Try again"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    spin();
    waitLoaded(sheet);
    EXPECT_TRUE(sheet->isUnavailable());
    sheet->reject();
    spin();
}

TEST_F(TmuxSessionsSheetTest, AnActionWithoutAnAnswerSaysTheServerDidntAnswerAndKeepsTheList) {
    QStringList commands;
    bool failActions = true;
    TmuxRunner run = [&](QString command) -> QCoro::Task<QString> {
        commands << command;
        if (command.startsWith(QStringLiteral("tmux list-sessions")))
            co_return QStringLiteral("main|3|1\nwork|1|0\n\n");
        if (failActions) throw std::runtime_error("channel closed");
        co_return QString();
    };
    auto *window = new QWidget;
    show(window);
    auto *sheet = new TmuxSessionsSheet(run, host.get());
    sheet->open();
    waitLoaded(sheet);
    EXPECT_EQ(rows(sheet), (QStringList{QStringLiteral("main in use / 3 windows"), QStringLiteral("work / 1 window")}));

    row(sheet, QStringLiteral("work"))->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->actionFailed(); }));
    spin();
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("tmux-sessions-error"))->text(),
              QStringLiteral("The server didn't answer"));
    EXPECT_TRUE(sheet->isVisible()) << "a failed switch keeps the sheet";
    EXPECT_EQ(commands.back(), QStringLiteral("tmux switch-client -t 'work'"));

    // Renaming to the same name still runs the command; success clears the band and lists again.
    failActions = false;
    const qsizetype before = commands.size();
    row(sheet, QStringLiteral("main"))->findChild<QToolButton *>(QStringLiteral("tmux-session-rename"))->click();
    QDialog *dialog = nameDialog();
    ASSERT_NE(dialog, nullptr);
    byText<QPushButton>(dialog, QStringLiteral("Save"))->click();
    ASSERT_TRUE(waitUntil([&] { return commands.size() >= before + 2 && !sheet->isLoading(); }));
    EXPECT_EQ(commands.at(before), QStringLiteral("tmux rename-session -t 'main' 'main'"));
    EXPECT_TRUE(commands.at(before + 1).startsWith(QStringLiteral("tmux list-sessions")));
    spin();
    EXPECT_FALSE(sheet->findChild<QLabel *>(QStringLiteral("tmux-sessions-error"))->isVisibleTo(sheet));
    sheet->reject();
    spin();
    delete sheet;
}

}  // namespace
}  // namespace qo
