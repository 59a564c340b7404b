// Grouping saved connections into sections and flat rows, as the connection list shows them.
#include "utils/connection_grouping.h"

#include "support/connection_fixtures.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

SSHConnection conn(const QString &name, std::optional<QString> group = std::nullopt) {
    return test::connection(name, name + QStringLiteral(".example.net"), QStringLiteral("ops"), group);
}

QStringList names(const QList<SSHConnection> &connections) {
    QStringList out;
    for (const SSHConnection &c : connections) out << c.name;
    return out;
}

// Each section as "group:" or "-:" (none), "+" when it shows a header, then its connections.
QStringList describe(const QList<ConnectionSection> &sections) {
    QStringList out;
    for (const ConnectionSection &s : sections) {
        out << s.group.value_or(QStringLiteral("-")) + (s.showHeader ? QStringLiteral("+:") : QStringLiteral(":")) +
                   names(s.connections).join(QLatin1Char(','));
    }
    return out;
}

// Rows as "[group n]" for a header (n = its section's size) and the name for an item.
QStringList describe(const QList<ConnectionRow> &rows) {
    QStringList out;
    for (const ConnectionRow &row : rows) {
        if (const auto *header = std::get_if<ConnectionHeaderRow>(&row)) {
            out << QStringLiteral("[%1 %2]").arg(header->section.key()).arg(header->section.connections.size());
        } else {
            out << std::get<ConnectionItemRow>(row).connection.name;
        }
    }
    return out;
}

const QString A = QStringLiteral("A"), b = QStringLiteral("b"), Prod = QStringLiteral("Prod"),
              prod = QStringLiteral("prod");

TEST(ConnectionGroupingTest, SectionsFollowTheGroupRules) {
    struct Case {
        const char *what;
        QList<SSHConnection> input;
        QStringList sections;
    };
    const QList<Case> cases = {
        {"no connections: no section", {}, {}},
        {"no group at all: one headerless section in input order",
         {conn("c"), conn("a"), conn("b")},
         {QStringLiteral("-:c,a,b")}},
        {"groups b and A plus ungrouped: A, b, then the ungrouped with a header",
         {conn("u1"), conn("x", b), conn("y", A), conn("z", b), conn("u2")},
         {QStringLiteral("A+:y"), QStringLiteral("b+:x,z"), QStringLiteral("-+:u1,u2")}},
        {"every connection grouped: no ungrouped section",
         {conn("x", b), conn("y", A)},
         {QStringLiteral("A+:y"), QStringLiteral("b+:x")}},
        {"Prod and prod are two sections, side by side",
         {conn("p1", prod), conn("z", QStringLiteral("zeta")), conn("p2", Prod), conn("a", QStringLiteral("alpha"))},
         {QStringLiteral("alpha+:a"), QStringLiteral("Prod+:p2"), QStringLiteral("prod+:p1"),
          QStringLiteral("zeta+:z")}},
        {"names sort by lower-cased code units, not by locale: _ before a before Zed (as zed)",
         {conn("1", QStringLiteral("Zed")), conn("2", QStringLiteral("apple")), conn("3", QStringLiteral("_x"))},
         {QStringLiteral("_x+:3"), QStringLiteral("apple+:2"), QStringLiteral("Zed+:1")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(groupConnections(c.input)), c.sections);
    }
}

TEST(ConnectionGroupingTest, RowsHideTheItemsOfCollapsedSectionsOnly) {
    const QList<SSHConnection> grouped = {conn("web1", QStringLiteral("web")), conn("db1", QStringLiteral("db")),
                                          conn("web2", QStringLiteral("web")), conn("loose")};
    struct Case {
        const char *what;
        QList<SSHConnection> input;
        QSet<QString> collapsed;
        QStringList rows;
    };
    const QList<Case> cases = {
        {"no connections: no rows", {}, {QStringLiteral("")}, {}},
        {"nothing collapsed",
         grouped,
         {},
         {QStringLiteral("[db 1]"), QStringLiteral("db1"), QStringLiteral("[web 2]"), QStringLiteral("web1"),
          QStringLiteral("web2"), QStringLiteral("[ 1]"), QStringLiteral("loose")}},
        {"a collapsed group keeps its header and its count",
         grouped,
         {QStringLiteral("web")},
         {QStringLiteral("[db 1]"), QStringLiteral("db1"), QStringLiteral("[web 2]"), QStringLiteral("[ 1]"),
          QStringLiteral("loose")}},
        {"the ungrouped section collapses under the key \"\"",
         grouped,
         {QStringLiteral("")},
         {QStringLiteral("[db 1]"), QStringLiteral("db1"), QStringLiteral("[web 2]"), QStringLiteral("web1"),
          QStringLiteral("web2"), QStringLiteral("[ 1]")}},
        {"a group that no longer exists changes nothing",
         grouped,
         {QStringLiteral("gone")},
         {QStringLiteral("[db 1]"), QStringLiteral("db1"), QStringLiteral("[web 2]"), QStringLiteral("web1"),
          QStringLiteral("web2"), QStringLiteral("[ 1]"), QStringLiteral("loose")}},
        {"collapsing is exact: WEB does not collapse web",
         grouped,
         {QStringLiteral("WEB")},
         {QStringLiteral("[db 1]"), QStringLiteral("db1"), QStringLiteral("[web 2]"), QStringLiteral("web1"),
          QStringLiteral("web2"), QStringLiteral("[ 1]"), QStringLiteral("loose")}},
        {"a headerless section is never collapsed",
         {conn("a"), conn("b")},
         {QStringLiteral("")},
         {QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(connectionRows(c.input, c.collapsed)), c.rows);
    }
}

TEST(ConnectionGroupingTest, ExistingGroupsAreDistinctAndSorted) {
    EXPECT_EQ(existingGroups({}), QStringList{});
    EXPECT_EQ(existingGroups({conn("a"), conn("b")}), QStringList{});
    EXPECT_EQ(existingGroups({conn("1", b), conn("2"), conn("3", A), conn("4", b), conn("5", prod), conn("6", Prod)}),
              (QStringList{A, b, Prod, prod}));
}

TEST(ConnectionGroupingTest, ASearchShowsEveryGroupOpenButABlankQueryIsNoSearch) {
    const QSet<QString> stored = {QStringLiteral("web"), QStringLiteral("")};
    EXPECT_EQ(collapsedDuringSearch(stored, QString()), stored);
    EXPECT_EQ(collapsedDuringSearch(stored, QStringLiteral("   \t")), stored);
    EXPECT_EQ(collapsedDuringSearch(stored, QStringLiteral("w")), QSet<QString>{});
    EXPECT_EQ(collapsedDuringSearch(stored, QStringLiteral(" web ")), QSet<QString>{});
}

TEST(ConnectionGroupingTest, TogglingKeepsEachKeyOnce) {
    const QString web = QStringLiteral("web"), ungrouped = QString();
    EXPECT_EQ(toggledCollapsedGroups({}, ungrouped), QStringList{ungrouped});
    EXPECT_EQ(toggledCollapsedGroups({web}, ungrouped), (QStringList{web, ungrouped}));
    EXPECT_EQ(toggledCollapsedGroups({web, ungrouped}, web), QStringList{ungrouped});
    // A list that somehow holds a key twice loses its first occurrence only.
    EXPECT_EQ(toggledCollapsedGroups({web, ungrouped, web}, web), (QStringList{ungrouped, web}));
}

TEST(ConnectionGroupingTest, TheInputIsLeftAsItWas) {
    const QList<SSHConnection> input = {conn("z", b), conn("y", A)};
    const QList<SSHConnection> copy = input;
    groupConnections(input);
    connectionRows(input, {b});
    EXPECT_EQ(input, copy);
}

}  // namespace
}  // namespace qo
