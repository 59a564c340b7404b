// The search of the saved-connection list.
#include "utils/connection_search.h"

#include "support/connection_fixtures.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::connection;

TEST(ConnectionSearchTest, MatchesNameHostOrUserIgnoringCase) {
    const QList<SSHConnection> all = {
        connection(QStringLiteral("Frontend"), QStringLiteral("web01"), QStringLiteral("deploy")),
        connection(QStringLiteral("Database"), QStringLiteral("10.0.0.5"), QStringLiteral("postgres"),
                   QStringLiteral("prod"), 2222),
        connection(QStringLiteral("Büro"), QStringLiteral("nas.local"), QStringLiteral("ADMIN")),
        connection(QStringLiteral("web02 backup"), QStringLiteral("b.example"), QStringLiteral("root")),
    };
    struct Case {
        const char *query;
        QStringList expected;
    };
    for (const Case &c : {
             Case{"", {"Frontend", "Database", "Büro", "web02 backup"}},
             Case{"   ", {"Frontend", "Database", "Büro", "web02 backup"}},
             Case{"WEB", {"Frontend", "web02 backup"}},         // host web01, name web02
             Case{"  web01 ", {"Frontend"}},                    // trimmed
             Case{"admin", {"Büro"}},                           // the user name, case ignored
             Case{"BÜRO", {"Büro"}},                            // beyond ASCII
             Case{"2222", {}},                                  // never the port
             Case{"prod", {}},                                  // never the group
             Case{"10.0.0", {"Database"}},
             Case{"deploy@web01", {}},                          // one field at a time
         }) {
        SCOPED_TRACE(c.query);
        QStringList names;
        for (const SSHConnection &s : filterConnections(all, QString::fromUtf8(c.query))) names << s.name;
        QStringList expected;
        for (const auto &e : c.expected) expected << e;
        EXPECT_EQ(names, expected);
    }
}

}  // namespace
}  // namespace qo
