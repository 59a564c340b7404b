#pragma once

// The file browser against the tests' own sshd: a connected session of AppState for the
// unprivileged test user, a temporary tree in its home folder, and the browser on that session with
// the native dialogs answered by the test.

#include "screens/files/sftp_browser_screen.h"

#include "screens/screen_test_util.h"

#include "support/launch_task.h"
#include "support/sshd_fixture.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace qo::test {

class SftpBrowserTestBase : public ScreenTest {
protected:
    void startServer() {
        sshd = std::make_unique<SshdFixture>();
        ASSERT_TRUE(sshd->isRunning()) << sshd->error().toStdString();
        saveServer(*sshd);
        session = runTask(app->openSession(app->connections().at(0)));
        ASSERT_EQ(session->state, SessionState::connected) << session->error.value_or(QString()).toStdString();
        tree = sshd->homeDir() + QStringLiteral("/t");
        remote(QStringLiteral("rm -rf '%1' && mkdir -p '%1'").arg(tree));
    }

    QByteArray remote(const QString &command) {
        const auto r = sshd->runAsUser(command);
        EXPECT_EQ(r.exitCode, 0) << command.toStdString() << ": " << r.err.constData();
        return r.out;
    }
    bool remoteExists(const QString &path) {
        return sshd->runAsUser(QStringLiteral("test -e '%1'").arg(path)).exitCode == 0;
    }

    // The browser beside the session's terminal, started and listing `start` (the tree by default).
    SftpBrowserScreen *openBrowser(SftpBrowserOptions options = {}, std::optional<QString> start = std::nullopt) {
        options.embedded = true;
        if (!options.pickSavePath) {
            options.pickSavePath = [this](QWidget *, const QString &, const QString &proposed) -> std::optional<QString> {
                proposedNames << proposed;
                return savePath;
            };
        }
        if (!options.pickFile) options.pickFile = [this](QWidget *) { return pickPath; };
        if (!options.pickFiles) options.pickFiles = [this](QWidget *) { return pickPaths; };
        if (!options.pickFolder) options.pickFolder = [this](QWidget *, const QString &) { return folderPath; };
        browser = new SftpBrowserScreen(*app, session->id, options);
        QObject::connect(browser, &SftpBrowserScreen::messageShown, browser, [this](const QString &m) { messages << m; });
        show(browser);
        EXPECT_TRUE(waitUntil([&] { return !browser->isLoading(); }));
        EXPECT_FALSE(browser->errorText()) << browser->errorText().value_or(QString()).toStdString();
        runTask(browser->list(start.value_or(tree)));
        return browser;
    }

    QStringList names() const {
        QStringList out;
        for (const SftpEntry &e : browser->items()) out << e.name;
        return out;
    }
    SftpEntry entry(const QString &name) const {
        const auto e = browser->entry(name);
        EXPECT_TRUE(e) << name.toStdString();
        return e.value_or(SftpEntry{});
    }

    // Runs the action, answering the dialog it opens with `answer`, and waits for it to end.
    void withDialog(QCoro::Task<void> action, const std::function<void(QDialog *)> &answer) {
        auto task = launchTask([](QCoro::Task<void> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(action)));
        ASSERT_TRUE(waitUntil([&] { return openDialog() != nullptr || task->done; }));
        if (QDialog *d = openDialog()) answer(d);
        ASSERT_TRUE(waitUntil([&] { return task->done; }, std::chrono::seconds(60)));
        if (task->error) std::rethrow_exception(task->error);
        spin();
    }
    // Answers the name dialog with the text and OK.
    static std::function<void(QDialog *)> typeName(const QString &text) {
        return [text](QDialog *d) {
            auto *field = d->findChild<QLineEdit *>(QStringLiteral("sftp-name-field"));
            ASSERT_NE(field, nullptr);
            field->setText(text);
            d->findChild<QPushButton *>(QStringLiteral("ok"))->click();
        };
    }
    static std::function<void(QDialog *)> click(const QString &buttonText) {
        return [buttonText](QDialog *d) {
            QAbstractButton *b = byText(d, buttonText);
            ASSERT_NE(b, nullptr) << buttonText.toStdString();
            b->click();
        };
    }

    std::unique_ptr<SshdFixture> sshd;
    std::shared_ptr<SSHSession> session;
    QString tree;
    SftpBrowserScreen *browser = nullptr;
    QStringList messages;
    QStringList proposedNames;
    std::optional<QString> savePath;
    std::optional<QString> pickPath;
    QStringList pickPaths;
    std::optional<QString> folderPath;
    QTemporaryDir local;
};

}  // namespace qo::test
