// The macros store over the real box store: the sorted list, replacing by id, entries that cannot
// be read, a later run reading back, and a box that cannot be opened.

#include "services/commands/macro_service.h"

#include "boxstore/ledra_impl.h"

#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

Macro macro(const QString &id, const QString &name, QList<MacroStep> steps = {{u"uptime"_s, {}, {}}}) {
    return Macro{id, name, std::nullopt, std::move(steps)};
}

QStringList names(const QList<Macro> &list) {
    QStringList out;
    for (const Macro &m : list) out << m.name;
    return out;
}

class MacroServiceTest : public ::testing::Test {
protected:
    BoxPtr box() {
        if (Ledra().homePath().isEmpty()) Ledra().initForApp();
        return runTask(Ledra().openBox(MacroService::kBoxName));
    }
    test::TempHome home;
};

TEST_F(MacroServiceTest, ListsSortedByLowerCaseNameSkipsUnreadableEntriesAndReadsBack) {
    BoxPtr b = box();
    runTask(b->put(u"broken"_s, BoxValue(u"not a map"_s)));
    RecordMap noName;
    rec::set(noName, u"id", rec::value(u"x"_s));
    runTask(b->put(u"x"_s, BoxValue(noName)));

    MacroService service;
    int notified = 0;
    QObject::connect(&service, &MacroService::changed, [&] { ++notified; });
    runTask(service.init());
    EXPECT_FALSE(service.openError());
    EXPECT_TRUE(service.macros().isEmpty());
    EXPECT_EQ(notified, 0) << "init does not notify";

    runTask(service.add(macro(u"1"_s, u"b"_s)));
    runTask(service.add(macro(u"2"_s, u"A"_s)));
    runTask(service.add(macro(u"3"_s, u"c"_s, {{u"cd /srv"_s, std::chrono::milliseconds(250), u"$ "_s}})));
    EXPECT_EQ(names(service.macros()), (QStringList{u"A"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(notified, 3);

    // Saving under an existing id replaces the macro where the sort puts it.
    runTask(service.add(macro(u"1"_s, u"Zed"_s)));
    EXPECT_EQ(names(service.macros()), (QStringList{u"A"_s, u"c"_s, u"Zed"_s}));

    runTask(service.remove(u"nope"_s));
    EXPECT_EQ(service.macros().size(), 3);
    EXPECT_EQ(notified, 5) << "an unknown id still notifies";
    runTask(service.remove(u"2"_s));
    EXPECT_EQ(names(service.macros()), (QStringList{u"c"_s, u"Zed"_s}));

    // A later run of the program reads the same macros, steps and all.
    runTask(b->close());
    MacroService again;
    runTask(again.init());
    ASSERT_EQ(names(again.macros()), (QStringList{u"c"_s, u"Zed"_s}));
    EXPECT_EQ(again.macros().first().steps,
              (QList<MacroStep>{{u"cd /srv"_s, std::chrono::milliseconds(250), u"$ "_s}}));
}

TEST_F(MacroServiceTest, ABoxThatCannotBeOpenedLeavesAnEmptyListAndFailsSaves) {
    // A folder where the box file belongs cannot be opened as a box.
    if (Ledra().homePath().isEmpty()) Ledra().initForApp();
    ASSERT_TRUE(QDir(Ledra().homePath()).mkpath(MacroService::kBoxName + u".ledra"_s));
    MacroService service;
    EXPECT_NO_THROW(runTask(service.init()));
    EXPECT_TRUE(service.openError());
    EXPECT_TRUE(service.macros().isEmpty());
    EXPECT_THROW(runTask(service.add(macro(u"1"_s, u"a"_s))), MacroStoreUnavailable);
    EXPECT_THROW(runTask(service.remove(u"1"_s)), MacroStoreUnavailable);
}

TEST_F(MacroServiceTest, OneRunPerSessionAtATime) {
    MacroService service;
    EXPECT_TRUE(service.tryBeginRun(u"s1"_s));
    EXPECT_FALSE(service.tryBeginRun(u"s1"_s));
    EXPECT_TRUE(service.tryBeginRun(u"s2"_s));
    service.endRun(u"s1"_s);
    EXPECT_FALSE(service.isRunning(u"s1"_s));
    EXPECT_TRUE(service.tryBeginRun(u"s1"_s));
}

}  // namespace
}  // namespace qo
