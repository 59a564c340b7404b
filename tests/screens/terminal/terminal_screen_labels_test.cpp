// The terminal workspace's display rules as plain functions: session labels, short folders, the
// combined state of a connection's sessions, tab names, latency buckets, the recording counter, the
// command bar's insertion and the split's geometry.

#include "screens/terminal/terminal_labels.h"

#include "platform/terminal/session_terminal.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

std::shared_ptr<SSHSession> session(const QString &connectionId, const QString &name, SessionState state = SessionState::connected) {
    SSHConnection c;
    c.id = connectionId;
    c.name = name;
    c.username = QStringLiteral("deploy");
    c.host = QStringLiteral("web-1.example.net");
    c.port = 2222;
    auto s = std::make_shared<SSHSession>(c, QStringLiteral("s-") + connectionId + name,
                                          std::make_shared<SessionTerminal>(100));
    s->state = state;
    return s;
}

TEST(TerminalLabels, ABlankNameIsLabelledWithUserHostAndPort) {
    EXPECT_EQ(sessionLabel(*session(QStringLiteral("a"), QStringLiteral("   "))), QStringLiteral("deploy@web-1.example.net:2222"));
    EXPECT_EQ(sessionLabel(*session(QStringLiteral("a"), QStringLiteral(" prod "))), QStringLiteral("prod"));
    EXPECT_EQ(sessionSubtitle(*session(QStringLiteral("a"), QStringLiteral("prod"))), QStringLiteral("deploy@web-1.example.net:2222"));
}

TEST(TerminalLabels, ShortRemotePathKeepsTheLastTwoPiecesOfLongPaths) {
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("   "), QString()},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral(" /var/log "), QStringLiteral("/var/log")},
        {QStringLiteral("/var/log/nginx"), QStringLiteral("…/log/nginx")},
        {QStringLiteral("//var///log/"), QStringLiteral("//var///log/")},
        {QStringLiteral("/home/ana/src/quill"), QStringLiteral("…/src/quill")},
        {QStringLiteral("~/a/b"), QStringLiteral("…/a/b")},
    };
    for (const auto &[path, expected] : cases) EXPECT_EQ(shortRemotePath(path), expected) << path.toStdString();
}

TEST(TerminalLabels, ConnectionSessionStateCombinesTheConnectionsSessions) {
    using S = SessionState;
    const auto of = [](QList<S> states) {
        QList<std::shared_ptr<SSHSession>> list;
        for (S s : states) list << session(QStringLiteral("c"), QString::number(list.size()), s);
        list << session(QStringLiteral("other"), QStringLiteral("x"), S::connected);
        return connectionSessionState(QStringLiteral("c"), list);
    };
    EXPECT_EQ(of({S::error, S::connecting}), S::connecting);
    EXPECT_EQ(of({S::error, S::error}), S::disconnected);
    EXPECT_EQ(of({S::disconnected, S::connected, S::connecting}), S::connected);
    EXPECT_EQ(of({}), std::nullopt);
}

TEST(TerminalLabels, TabNamesAreCutAfterTwelveCharacters) {
    EXPECT_EQ(tabName(QStringLiteral("exactly12chr")), QStringLiteral("exactly12chr"));
    EXPECT_EQ(tabName(QStringLiteral("thirteen-char")), QStringLiteral("thirteen-cha…"));
    EXPECT_EQ(tabName(QString()), QString());
}

TEST(TerminalLabels, LatencyBuckets) {
    const QList<std::pair<int, LatencyBucket>> cases = {
        {0, LatencyBucket::good},   {79, LatencyBucket::good},  {80, LatencyBucket::fair},
        {300, LatencyBucket::fair}, {301, LatencyBucket::poor}, {5000, LatencyBucket::poor},
    };
    for (const auto &[ms, bucket] : cases) EXPECT_EQ(latencyBucket(ms), bucket) << ms;
    const ShellTheme theme = *builtInTheme(QStringLiteral("dracula"));
    EXPECT_EQ(latencyColor(301, theme), themeColor(theme.red));
    EXPECT_NE(latencyColor(80, theme), latencyColor(79, theme));
    EXPECT_EQ(latencyColor(80, theme), latencyColor(300, theme));
    EXPECT_EQ(latencyText(42), QStringLiteral("· 42 ms"));
}

TEST(TerminalLabels, HumanBytes) {
    const QList<std::pair<qint64, QString>> cases = {
        {0, QStringLiteral("0 B")},           {1023, QStringLiteral("1023 B")},
        {1024, QStringLiteral("1.0 KB")},     {10239, QStringLiteral("10.0 KB")},
        {10240, QStringLiteral("10 KB")},     {1048575, QStringLiteral("1024 KB")},
        {1048576, QStringLiteral("1.0 MB")},  {5LL * 1024 * 1024 * 1024, QStringLiteral("5120 MB")},
    };
    for (const auto &[n, text] : cases) EXPECT_EQ(humanBytes(n), text) << n;
}

TEST(TerminalLabels, InsertIntoCommandBar) {
    struct Case {
        CommandBarValue before;
        QString text;
        CommandBarValue after;
    };
    const QList<Case> cases = {
        {{QStringLiteral("ls"), 2, 2}, QStringLiteral("-la"), {QStringLiteral("ls -la"), 6, 6}},
        {{QStringLiteral("ls "), 3, 3}, QStringLiteral("-la"), {QStringLiteral("ls -la"), 6, 6}},
        {{QString(), -1, -1}, QStringLiteral("-la"), {QStringLiteral("-la"), 3, 3}},
        // Caret at the start: first, no blank either side.
        {{QStringLiteral("ls"), 0, 0}, QStringLiteral("sudo"), {QStringLiteral("sudols"), 4, 4}},
        // A selection is kept; the text goes after its end.
        {{QStringLiteral("git log"), 0, 3}, QStringLiteral("-p"), {QStringLiteral("git -p log"), 6, 6}},
        // No selection: at the end; an end past the text is clamped.
        {{QStringLiteral("ls"), -1, -1}, QStringLiteral("-l"), {QStringLiteral("ls -l"), 5, 5}},
        {{QStringLiteral("ls"), 0, 99}, QStringLiteral("-l"), {QStringLiteral("ls -l"), 5, 5}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(insertIntoCommandBar(c.before, c.text), c.after) << c.before.text.toStdString() << " + " << c.text.toStdString();
    }
}

TEST(TerminalLabels, SubmitCommandTypesTheTextThenACarriageReturn) {
    SessionTerminal terminal(100);
    QStringList typed;
    terminal.onInput = [&](const QString &text) { typed << text; };
    submitCommand(terminal, QStringLiteral("ls -la"));
    EXPECT_EQ(typed.join(QString()), QStringLiteral("ls -la\r"));
    typed.clear();
    submitCommand(terminal, QString());
    EXPECT_EQ(typed, QStringList{QStringLiteral("\r")});
}

TEST(TerminalLabels, SplitGeometryRules) {
    EXPECT_DOUBLE_EQ(clampSplitFraction(0.1), 0.2);
    EXPECT_DOUBLE_EQ(clampSplitFraction(0.9), 0.8);
    EXPECT_DOUBLE_EQ(clampSplitFraction(0.5), 0.5);
    EXPECT_TRUE(shouldUseRowSplit(QSizeF(500, 500)));
    EXPECT_TRUE(shouldUseRowSplit(QSizeF(501, 500)));
    EXPECT_FALSE(shouldUseRowSplit(QSizeF(499, 500)));
    // 106 px main length leaves 100 px beside the divider: 10 px move 0.1 of the share.
    EXPECT_DOUBLE_EQ(draggedSplitFraction(0.5, 10, 106), 0.6);
    EXPECT_DOUBLE_EQ(draggedSplitFraction(0.5, 1000, 106), 0.8);
    EXPECT_DOUBLE_EQ(draggedSplitFraction(0.5, -1000, 106), 0.2);
    EXPECT_DOUBLE_EQ(draggedSplitFraction(0.5, 10, 6), 0.5);
    EXPECT_DOUBLE_EQ(draggedSplitFraction(0.5, 10, 0), 0.5);
}

}  // namespace
}  // namespace qo
