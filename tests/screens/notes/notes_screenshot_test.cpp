// The notes screens with realistic data, rendered on Xvfb for people to look at: the notes tool
// with checklists in several groups, the journal with entries over three days, the panel beside a
// terminal, the note editor and the add-to-note sheet.

#include "screens/notes/add_to_note_sheet.h"
#include "screens/notes/journal_tab.h"
#include "screens/notes/note_editor_screen.h"
#include "screens/notes/notes_screen.h"

#include "notes_test_util.h"

#include "models/records/shell_theme.h"
#include "support/screenshot.h"
#include "widgets/kit/app_palette.h"

#include <QTabWidget>

#include <ctime>

namespace qo {
namespace {

using test::runTask;
using test::spin;

// 2026-03-10 16:45 in Berlin.
const DateTime kNow = DateTime::fromMillisecondsSinceEpoch(1'773'157'500'000, true);

class NotesScreenshotTest : public test::NotesTest {
protected:
    void SetUp() override {
        if (!test::isXvfbChild()) return;
        qputenv("TZ", "Europe/Berlin");
        tzset();
        kit::applyAppTheme(*builtInTheme(QStringLiteral("clean_dark")));
        test::NotesTest::SetUp();
        clock.setNow(kNow);
        seed();
    }
    void TearDown() override {
        if (!test::isXvfbChild()) return;
        test::NotesTest::TearDown();
    }
    // Shows the widget, checks that it shows `mustShow` and not `mustNotShow`, and saves the picture.
    void shoot(QWidget *widget, const QString &name, QSize size, const QStringList &mustShow,
               const QStringList &mustNotShow = {}) {
        if (!host || widget->window() != host.get()) show(widget);
        host->resize(size);
        spin(20);
        EXPECT_TRUE(test::showsTexts(host.get(), mustShow)) << name.toStdString();
        EXPECT_TRUE(test::showsNoneOf(host.get(), mustNotShow)) << name.toStdString();
        EXPECT_FALSE(test::saveScreenshot(host.get(), name).isEmpty());
    }
    void entry(const QString &id, std::optional<QString> conn, JournalKind kind, const QString &text, qint64 minutesAgo,
               JournalMeta meta = {}) {
        addJournal(id, std::move(conn), kind, text, kNow.addSeconds(-minutesAgo * 60), std::move(meta));
    }
    void seed() {
        seedConnection(QStringLiteral("web"), QStringLiteral("web01.prod"));
        seedConnection(QStringLiteral("db"), QStringLiteral("db-primary"));
        seedConnection(QStringLiteral("bastion"), QStringLiteral("bastion"));
        seedNote(QStringLiteral("n1"), QStringLiteral("web"), QStringLiteral("Release 4.2 checklist"),
                 QStringLiteral("- [x] Tag the release\n- [x] Build images\n- [ ] Drain node web01\n"
                                "- [ ] Deploy and watch the error rate\n\nRollback: helm rollback web 41"),
                 true, 30);
        seedNote(QStringLiteral("n2"), QStringLiteral("web"), QString(),
                 QStringLiteral("nginx reload needs sudo\nconfig lives in /etc/nginx/sites-enabled/app.conf"), false, 300);
        seedNote(QStringLiteral("n3"), QStringLiteral("db"), QStringLiteral("Vacuum plan"),
                 QStringLiteral("- [ ] Check bloat on orders\n- [ ] VACUUM (ANALYZE) orders\n- [ ] Compare query plans"),
                 false, 60);
        seedNote(QStringLiteral("n4"), QStringLiteral("local-windows"), QStringLiteral("Local tools"),
                 QStringLiteral("Update WSL kernel before Friday"), false, 600);
        seedNote(QStringLiteral("n5"), std::nullopt, QStringLiteral("Ideas"),
                 QStringLiteral("Move backups to the new bucket\n- [ ] Ask about the VPN renewal"), false, 1200);

        entry(QStringLiteral("j1"), QStringLiteral("web"), JournalKind::commandTyped,
              QStringLiteral("sudo systemctl reload nginx"), 10);
        entry(QStringLiteral("j2"), QStringLiteral("web"), JournalKind::sftpUpload,
              QStringLiteral("/etc/nginx/sites-enabled/app.conf (2.1 KB)"), 25);
        entry(QStringLiteral("j3"), QStringLiteral("db"), JournalKind::sqlWrite,
              QStringLiteral("UPDATE orders SET state = 'shipped' WHERE id = 4711"), 95,
              {{QStringLiteral("engine"), QStringLiteral("postgres")}, {QStringLiteral("database"), QStringLiteral("shop")}});
        entry(QStringLiteral("j4"), std::nullopt, JournalKind::manual, QStringLiteral("Called the hosting support about the failing disk"), 200);
        entry(QStringLiteral("j5"), QStringLiteral("web"), JournalKind::multiexecRun, QStringLiteral("uptime"), 17 * 60 + 15,
              {{QStringLiteral("targets"), QStringLiteral("3")}, {QStringLiteral("outcome"), QStringLiteral("done")}});
        entry(QStringLiteral("j6"), QStringLiteral("bastion"), JournalKind::hostKeyAccepted,
              QStringLiteral("ssh-ed25519 SHA256:9f3Kq…"), 18 * 60);
        entry(QStringLiteral("j7"), QStringLiteral("db"), JournalKind::connected, QString(), 3 * 24 * 60 + 120);
        entry(QStringLiteral("j8"), QStringLiteral("db"), JournalKind::macroRun, QStringLiteral("Rotate logs"), 3 * 24 * 60 + 100,
              {{QStringLiteral("outcome"), QStringLiteral("timeout")}});
    }
};

TEST_F(NotesScreenshotTest, NotesWithChecklists) {
    QO_RUN_UNDER_XVFB();
    shoot(new NotesScreen(*app, false, nullptr, &clock), QStringLiteral("notes_screen"), {760, 1000},
          {QStringLiteral("Release 4.2 checklist"), QStringLiteral("Vacuum plan"), QStringLiteral("Local tools"),
           QStringLiteral("Ideas"), QStringLiteral("nginx reload needs sudo")},
          {QStringLiteral("sudo systemctl reload nginx")});
}

TEST_F(NotesScreenshotTest, JournalOverThreeDays) {
    QO_RUN_UNDER_XVFB();
    auto *screen = new NotesScreen(*app, false, nullptr, &clock);
    screen->tabs()->setCurrentIndex(1);
    shoot(screen, QStringLiteral("notes_journal"), {760, 1000},
          {QStringLiteral("sudo systemctl reload nginx"), QStringLiteral("Called the hosting support about the failing disk"),
           QStringLiteral("Rotate logs")},
          {QStringLiteral("Vacuum plan")});
}

TEST_F(NotesScreenshotTest, PanelBesideATerminal) {
    QO_RUN_UNDER_XVFB();
    auto *panel = new NotesPanel(*app, QStringLiteral("web"), QStringLiteral("web01.prod"), nullptr, &clock);
    // Only what belongs to this connection.
    shoot(panel, QStringLiteral("notes_panel"), {380, 820}, {QStringLiteral("Release 4.2 checklist")},
          {QStringLiteral("Vacuum plan"), QStringLiteral("Local tools")});
    panel->tabs()->setCurrentIndex(1);
    shoot(panel, QStringLiteral("notes_panel_journal"), {380, 820}, {QStringLiteral("sudo systemctl reload nginx")},
          {QStringLiteral("Rotate logs"), QStringLiteral("Release 4.2 checklist")});
}

TEST_F(NotesScreenshotTest, NoteEditor) {
    QO_RUN_UNDER_XVFB();
    shoot(new NoteEditorScreen(*app, QStringLiteral("n1"), nullptr, &clock), QStringLiteral("note_editor"), {760, 700},
          {QStringLiteral("Release 4.2 checklist"), QStringLiteral("Drain node web01"),
           QStringLiteral("Rollback: helm rollback web 41")});
}

TEST_F(NotesScreenshotTest, AddToNoteSheet) {
    QO_RUN_UNDER_XVFB();
    auto *window = new QWidget;
    show(window);
    host->resize(900, 760);
    auto done = start(showAddToNoteSheet(host.get(), *app, QStringLiteral("web"), QStringLiteral("tail -f /var/log/app.log"),
                                         &clock));
    QDialog *sheet = waitForDialog();
    ASSERT_NE(sheet, nullptr);
    spin(20);
    // The notes of this connection to add the command to, or a new one.
    EXPECT_TRUE(test::showsTexts(sheet, {QStringLiteral("Add to note"), QStringLiteral("Release 4.2 checklist"),
                                         QStringLiteral("nginx reload needs sudo"), QStringLiteral("New note")}));
    EXPECT_TRUE(test::showsNoneOf(sheet, {QStringLiteral("Vacuum plan")}));
    EXPECT_FALSE(test::saveScreenshot(sheet, QStringLiteral("add_to_note_sheet")).isEmpty());
    sheet->reject();
    test::waitUntil([&] { return *done; });
}

}  // namespace
}  // namespace qo
