// The journal tab: day headers in local time ("Today", "Yesterday", the long date), the group chips
// (manual entries always listed), connection names in the global tab, clearing only in a
// connection's tab, the composer, and the label functions.

#include "screens/notes/journal_tab.h"

#include "notes_test_util.h"

#include "l10n/app_localizations.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/confirm_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <ctime>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

// 2026-03-10 12:00 in Berlin (UTC+1).
const DateTime kNow = DateTime::fromMillisecondsSinceEpoch(1'773'140'400'000, true);

class JournalTabTest : public test::NotesTest {
protected:
    void SetUp() override {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        test::NotesTest::SetUp();
        clock.setNow(kNow);
    }
    void TearDown() override {
        test::NotesTest::TearDown();
        qunsetenv("TZ");
        tzset();
    }
    void add(const QString &id, std::optional<QString> connectionId, JournalKind kind, const QString &text,
             qint64 minutesAgo, JournalMeta meta = {}) {
        addJournal(id, std::move(connectionId), kind, text, kNow.addSeconds(-minutesAgo * 60), std::move(meta));
    }
    JournalTab *open(JournalScope scope) {
        tab = new JournalTab(*app, scope, nullptr, &clock);
        show(tab);
        return tab;
    }
    // Day headers and row titles, top to bottom ("# Today", "09:00 deploy").
    QStringList outline() const {
        QStringList out;
        for (QLabel *l : tab->findChildren<QLabel *>()) {
            if (!l->isVisibleTo(tab)) continue;
            if (l->objectName() == QLatin1String("journal-day-header")) out << QStringLiteral("# ") + l->text();
            else if (l->objectName() == QLatin1String("journal-time")) out << l->text();
            else if (l->objectName() == QLatin1String("journal-title")) out.last() += QLatin1Char(' ') + l->text();
            else if (l->objectName() == QLatin1String("journal-empty")) out << QStringLiteral("(") + l->text() + QLatin1Char(')');
        }
        return out;
    }
    QStringList labelsNamed(const char *name) const {
        QStringList out;
        for (QLabel *l : tab->findChildren<QLabel *>(QString::fromLatin1(name))) {
            if (l->isVisibleTo(tab)) out << l->text();
        }
        return out;
    }

    JournalTab *tab = nullptr;
};

TEST_F(JournalTabTest, EntriesFallUnderTodayYesterdayAndLongLocalDates) {
    add(QStringLiteral("e1"), std::nullopt, JournalKind::manual, QStringLiteral("coffee"), 120);  // 10:00 today
    // 00:10 today and 23:30 yesterday, local time: 70 minutes apart across midnight.
    add(QStringLiteral("e2"), std::nullopt, JournalKind::manual, QStringLiteral("after midnight"), 11 * 60 + 50);
    add(QStringLiteral("e3"), std::nullopt, JournalKind::manual, QStringLiteral("before midnight"), 12 * 60 + 30);
    add(QStringLiteral("e4"), std::nullopt, JournalKind::manual, QStringLiteral("last week"), 5 * 24 * 60);
    open(JournalScope::all());
    EXPECT_EQ(outline(), (QStringList{QStringLiteral("# Today"), QStringLiteral("10:00 coffee"),
                                      QStringLiteral("00:10 after midnight"), QStringLiteral("# Yesterday"),
                                      QStringLiteral("23:30 before midnight"),
                                      QStringLiteral("# Thursday, March 5, 2026"), QStringLiteral("12:00 last week")}));
}

TEST_F(JournalTabTest, AHundredThousandEntriesAreListedADayAtATimeAsTheListReachesItsEnd) {
    // 100,000 entries over 400 days, 250 a day, half of them one connection's; written straight into
    // the box as a long-used program leaves them.
    constexpr int kDays = 400;
    constexpr int kPerDay = 250;
    BoxEntries rows;
    rows.reserve(kDays * kPerDay);
    for (int day = 0; day < kDays; ++day) {
        for (int i = 0; i < kPerDay; ++i) {
            JournalEntry e;
            e.id = QStringLiteral("d%1-%2").arg(day).arg(i);
            e.connectionId = i % 2 ? std::optional<QString>(QStringLiteral("w")) : std::nullopt;
            e.kind = i % 3 == 1 ? JournalKind::connected : JournalKind::manual;
            e.text = QStringLiteral("entry %1 of day %2").arg(i).arg(day);
            // Days back from today, a minute apart from 10:00 back towards midnight.
            e.at = kNow.addSeconds(-static_cast<qint64>(day) * 86400 - 2 * 3600 - 60 * (kPerDay - 1 - i) - 60);
            rows.append({BoxKey(e.id), e.toMap()});
        }
    }
    runTask(runTask(Ledra().openBox(QStringLiteral("journal")))->putAll(rows));
    storage->notes().reload();
    seedConnection(QStringLiteral("w"), QStringLiteral("web"));

    open(JournalScope::all());
    const auto titles = [&] { return labelsNamed("journal-title").size(); };
    // Only the newest day is built, not the whole journal.
    EXPECT_EQ(tab->daysShown(), 1);
    EXPECT_EQ(titles(), kPerDay);
    EXPECT_EQ(labelsNamed("journal-day-header"), QStringList{QStringLiteral("Today")});
    EXPECT_EQ(outline().at(1), QStringLiteral("09:59 entry 249 of day 0")) << "newest first";

    // Scrolling to the end lists the next older day, and so on.
    auto *scroll = tab->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    for (int page = 2; page <= 4; ++page) {
        spin();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        spin();
        EXPECT_EQ(tab->daysShown(), page);
        EXPECT_EQ(titles(), page * kPerDay);
    }
    EXPECT_EQ(labelsNamed("journal-day-header").at(1), QStringLiteral("Yesterday"));
    EXPECT_EQ(labelsNamed("journal-day-header").at(3), QStringLiteral("Saturday, March 7, 2026"));

    // Page by page the store reaches the oldest day, each day whole.
    const NotesStore &store = storage->notes();
    const auto all = JournalGroupSet::all();
    const QDate today = QDateTime::fromMSecsSinceEpoch(kNow.millisecondsSinceEpoch(), Qt::UTC).toLocalTime().date();
    std::optional<QDate> before;
    int days = 0;
    while (const std::optional<QDate> day = store.journalDayBefore(JournalScope::all(), all, before)) {
        if (days % 40 == 0) EXPECT_EQ(store.journalOfDay(JournalScope::all(), all, *day).size(), kPerDay);
        before = day;
        ++days;
    }
    EXPECT_EQ(days, kDays);
    EXPECT_EQ(before, today.addDays(-(kDays - 1)));
    // One connection's days hold its half.
    EXPECT_EQ(store.journalOfDay(JournalScope::connection(QStringLiteral("w")), JournalGroupSet::all(), today).size(),
              kPerDay / 2);
}

TEST_F(JournalTabTest, PagingByDayKeepsToTheScopeAndTheChips) {
    // Day 0: one connection's entry; day 1: nothing; day 2: a file entry; day 3: an entry without one.
    add(QStringLiteral("a"), QStringLiteral("w"), JournalKind::manual, QStringLiteral("today on web"), 60);
    add(QStringLiteral("b"), QStringLiteral("w"), JournalKind::sftpUpload, QStringLiteral("upload"), 2 * 24 * 60);
    add(QStringLiteral("c"), std::nullopt, JournalKind::manual, QStringLiteral("loose"), 3 * 24 * 60);
    seedConnection(QStringLiteral("w"), QStringLiteral("web"));
    const NotesStore &store = storage->notes();
    const auto all = JournalGroupSet::all();
    const QDate today = QDateTime::fromMSecsSinceEpoch(kNow.millisecondsSinceEpoch(), Qt::UTC).toLocalTime().date();
    struct Case {
        const char *name;
        JournalScope scope;
        JournalGroupSet groups;
        QList<QDate> days;
    };
    JournalGroupSet noFiles = all;
    noFiles.remove(JournalGroup::files);
    const Case cases[] = {
        {"all", JournalScope::all(), all, {today, today.addDays(-2), today.addDays(-3)}},
        {"one connection", JournalScope::connection(QStringLiteral("w")), all, {today, today.addDays(-2)}},
        {"without files", JournalScope::all(), noFiles, {today, today.addDays(-3)}},
        {"no connection", JournalScope::connection(std::nullopt), all, {today.addDays(-3)}},
    };
    for (const Case &c : cases) {
        QList<QDate> days;
        std::optional<QDate> before;
        while (const std::optional<QDate> day = store.journalDayBefore(c.scope, c.groups, before)) {
            days.append(*day);
            EXPECT_FALSE(store.journalOfDay(c.scope, c.groups, *day).isEmpty()) << c.name;
            before = day;
        }
        EXPECT_EQ(days, c.days) << c.name;
    }
    // The tab lists the three days and then knows there are no more.
    open(JournalScope::all());
    while (tab->showOlderDay()) {
    }
    EXPECT_TRUE(tab->allDaysShown());
    EXPECT_EQ(tab->daysShown(), 3);
}

TEST_F(JournalTabTest, DayLabelsFollowTheLocaleAndRollOverMonths) {
    const auto t = AppLocalizations::of();
    const QDate today(2026, 3, 1);
    EXPECT_EQ(journalDayLabel(*t, today, today, QLocale(QStringLiteral("en"))), QStringLiteral("Today"));
    EXPECT_EQ(journalDayLabel(*t, QDate(2026, 2, 28), today, QLocale(QStringLiteral("en"))), QStringLiteral("Yesterday"));
    EXPECT_EQ(journalDayLabel(*t, QDate(2026, 2, 27), today, QLocale(QStringLiteral("en"))),
              QStringLiteral("Friday, February 27, 2026"));
    EXPECT_EQ(journalDayLabel(*t, QDate(2026, 2, 27), today, QLocale(QStringLiteral("de"))),
              QStringLiteral("Freitag, 27. Februar 2026"));
}

TEST_F(JournalTabTest, ChipsFilterGroupsButManualEntriesStay) {
    add(QStringLiteral("m"), std::nullopt, JournalKind::manual, QStringLiteral("remember"), 1);
    add(QStringLiteral("f"), std::nullopt, JournalKind::sftpUpload, QStringLiteral("/etc/motd"), 2);
    add(QStringLiteral("c"), std::nullopt, JournalKind::commandTyped, QStringLiteral("ls -la"), 3);
    open(JournalScope::all());
    QStringList ids;
    for (kit::ChipRow *chip : tab->chips()) ids << chip->ids();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("files"), QStringLiteral("database"), QStringLiteral("automation"),
                                QStringLiteral("network"), QStringLiteral("security"), QStringLiteral("agents"),
                                QStringLiteral("session"), QStringLiteral("commands")}));
    EXPECT_EQ(tab->chips().last()->chip(QStringLiteral("commands"))->text(), QStringLiteral("Typed commands"));
    EXPECT_EQ(labelsNamed("journal-title"),
              (QStringList{QStringLiteral("remember"), QStringLiteral("File uploaded"), QStringLiteral("Command")}));
    EXPECT_EQ(labelsNamed("journal-text"), (QStringList{QStringLiteral("/etc/motd"), QStringLiteral("ls -la")}));
    // A typed command is shown in the terminal font, a path in the body font.
    const QList<QLabel *> texts = tab->findChildren<QLabel *>(QStringLiteral("journal-text"));
    ASSERT_EQ(texts.size(), 2);
    EXPECT_FALSE(QFontInfo(texts.at(0)->font()).fixedPitch());
    EXPECT_TRUE(QFontInfo(texts.at(1)->font()).fixedPitch());

    tab->chips().first()->chip(QStringLiteral("files"))->click();
    spin();
    EXPECT_EQ(labelsNamed("journal-title"), (QStringList{QStringLiteral("remember"), QStringLiteral("Command")}));
    for (kit::ChipRow *chip : tab->chips()) {
        if (chip->isChecked(chip->ids().first())) chip->chip(chip->ids().first())->click();
    }
    spin();
    EXPECT_EQ(labelsNamed("journal-title"), QStringList{QStringLiteral("remember")});
}

TEST_F(JournalTabTest, GlobalTabNamesConnectionsAndHasNoClearOrSwitch) {
    seedConnection(QStringLiteral("w"), QStringLiteral("web"));
    add(QStringLiteral("a"), QStringLiteral("w"), JournalKind::connected, {}, 1);
    add(QStringLiteral("b"), std::nullopt, JournalKind::manual, QStringLiteral("loose"), 2);
    add(QStringLiteral("c"), QStringLiteral("local-windows"), JournalKind::manual, QStringLiteral("local"), 3);
    add(QStringLiteral("d"), QStringLiteral("deleted-id"), JournalKind::manual, QStringLiteral("gone"), 4);
    open(JournalScope::all());
    EXPECT_EQ(labelsNamed("journal-connection"), (QStringList{QStringLiteral("web"), QStringLiteral("Loose notes"),
                                                              QStringLiteral("Local terminal"), QStringLiteral("deleted-id")}));
    EXPECT_EQ(tab->findChild<QToolButton *>(QStringLiteral("journal-menu")), nullptr);
    EXPECT_EQ(tab->findChild<QCheckBox *>(QStringLiteral("journal-all-connections")), nullptr);
}

TEST_F(JournalTabTest, ConnectionTabListsItsOwnAllConnectionsOnRequestAndClearsOnlyItsOwn) {
    seedConnection(QStringLiteral("w"), QStringLiteral("web"));
    seedConnection(QStringLiteral("d"), QStringLiteral("db"));
    add(QStringLiteral("w1"), QStringLiteral("w"), JournalKind::manual, QStringLiteral("web one"), 1);
    add(QStringLiteral("w2"), QStringLiteral("w"), JournalKind::sftpUpload, QStringLiteral("/srv/app"), 2);
    add(QStringLiteral("d1"), QStringLiteral("d"), JournalKind::manual, QStringLiteral("db one"), 3);
    open(JournalScope::connection(QStringLiteral("w")));
    EXPECT_EQ(labelsNamed("journal-title"), (QStringList{QStringLiteral("web one"), QStringLiteral("File uploaded")}));
    EXPECT_TRUE(labelsNamed("journal-connection").isEmpty());

    auto *all = tab->findChild<QCheckBox *>(QStringLiteral("journal-all-connections"));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->text(), QStringLiteral("All connections"));
    all->click();
    spin();
    EXPECT_EQ(labelsNamed("journal-title"),
              (QStringList{QStringLiteral("web one"), QStringLiteral("File uploaded"), QStringLiteral("db one")}));
    EXPECT_EQ(labelsNamed("journal-connection"), (QStringList{QStringLiteral("web"), QStringLiteral("web"), QStringLiteral("db")}));

    auto *menu = tab->findChild<QToolButton *>(QStringLiteral("journal-menu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Clear journal"));
    // Cancel keeps everything; confirming clears this connection's entries only, whatever the filter.
    auto done = start(tab->clear());
    auto *confirm = qobject_cast<kit::ConfirmDialog *>(waitForDialog());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->textLabel()->text(), QStringLiteral("Clear this server's journal? This can't be undone."));
    confirm->cancelButton()->click();
    waitUntil([&] { return *done; });
    EXPECT_EQ(journal().size(), 3);

    tab->chips().first()->chip(QStringLiteral("files"))->click();
    menu->menu()->actions().first()->trigger();
    confirm = qobject_cast<kit::ConfirmDialog *>(waitForDialog());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->primaryButton()->text(), QStringLiteral("Clear journal"));
    confirm->primaryButton()->click();
    waitUntil([this] { return journal().size() == 1; });
    EXPECT_EQ(journal().first().id, QStringLiteral("d1"));
    spin();
    EXPECT_EQ(labelsNamed("journal-title"), QStringList{QStringLiteral("db one")});
}

TEST_F(JournalTabTest, ComposerRecordsATrimmedManualEntryForTheTabsConnection) {
    seedConnection(QStringLiteral("w"), QStringLiteral("web"));
    open(JournalScope::connection(QStringLiteral("w")));
    EXPECT_EQ(outline(), QStringList{QStringLiteral("(No entries yet)")});
    tab->findChild<QCheckBox *>(QStringLiteral("journal-all-connections"))->click();
    auto *composer = tab->findChild<QLineEdit *>(QStringLiteral("journal-composer"));
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->placeholderText(), QStringLiteral("Add a note…"));

    QTest::keyClicks(composer, QStringLiteral("   "));
    QTest::keyClick(composer, Qt::Key_Return);
    spin();
    EXPECT_TRUE(journal().isEmpty());
    EXPECT_EQ(composer->text(), QStringLiteral("   "));

    composer->clear();
    QTest::keyClicks(composer, QStringLiteral("  rotated the logs  "));
    QTest::keyClick(composer, Qt::Key_Return);
    waitUntil([this] { return !journal().isEmpty(); });
    EXPECT_EQ(composer->text(), QString());
    const JournalEntry e = journal().first();
    EXPECT_EQ(e.kind, JournalKind::manual);
    EXPECT_EQ(e.text, QStringLiteral("rotated the logs"));
    EXPECT_EQ(e.connectionId, QStringLiteral("w")) << "the tab's connection even while all are listed";
    spin();
    EXPECT_EQ(outline(), (QStringList{QStringLiteral("# Today"), QStringLiteral("12:00 rotated the logs")}));
}

TEST_F(JournalTabTest, MetaLineAndKindLabels) {
    const auto t = AppLocalizations::of();
    struct Case {
        JournalMeta meta;
        std::optional<QString> line;
    } cases[] = {
        {{{QStringLiteral("targets"), QStringLiteral("3")}, {QStringLiteral("outcome"), QStringLiteral("timeout")}},
         QStringLiteral("3 servers · Timed out")},
        {{{QStringLiteral("targets"), QStringLiteral("web, db")}}, QStringLiteral("web, db")},
        {{{QStringLiteral("outcome"), QStringLiteral("exploded")}}, QStringLiteral("exploded")},
        {{{QStringLiteral("fields"), QStringLiteral("host, port")},
          {QStringLiteral("engine"), QStringLiteral(" mysql ")},
          {QStringLiteral("database"), QStringLiteral("shop")}},
         QStringLiteral("mysql · shop · Fields: host, port")},
        {{{QStringLiteral("engine"), QStringLiteral("   ")}, {QStringLiteral("other"), QStringLiteral("x")}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case &c : cases) {
        JournalEntry e;
        e.meta = c.meta;
        EXPECT_EQ(journalMetaLine(*t, e), c.line);
    }
    EXPECT_EQ(journalOutcomeLabel(*t, QStringLiteral("done")), QStringLiteral("Completed"));
    EXPECT_EQ(journalOutcomeLabel(*t, QStringLiteral("cancelled")), QStringLiteral("Cancelled"));
    EXPECT_EQ(journalOutcomeLabel(*t, QStringLiteral("failed")), QStringLiteral("Failed"));
    EXPECT_EQ(journalKindLabel(*t, JournalKind::commandTyped), QStringLiteral("Command"));
    EXPECT_EQ(journalKindLabel(*t, JournalKind::hostKeyChanged), QStringLiteral("Host key changed!"));
    EXPECT_EQ(journalGroupLabel(*t, JournalGroup::manual), QStringLiteral("Note"));
    EXPECT_EQ(journalGroupLabel(*t, JournalGroup::network), QStringLiteral("Network and access"));
}

}  // namespace
}  // namespace qo
