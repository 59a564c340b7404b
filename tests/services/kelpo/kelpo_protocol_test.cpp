#include "services/kelpo/kelpo_protocol.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

QString u(const char *text) { return QString::fromUtf8(text); }

const char *kAgentFields = R"("terminal_id":"t","workspace_id":"w","tab_id":"b")";

QString agentJson(const char *status, const char *pane, const char *extra = "") {
    return u(R"({"agent_status":")") + u(status) + u(R"(","pane_id":")") + u(pane) + u("\",") + u(kAgentFields) +
           u(extra) + u("}");
}

TEST(KelpoCommandsTest, GoldenCommandLines) {
    const struct {
        QString built;
        const char *expected;
    } cases[] = {
        {KelpoCommands::snapshot(), "kelpo api snapshot"},
        {KelpoCommands::listAgents(), "kelpo agent list"},
        {KelpoCommands::startAgent(u("claude"), u("fixer"), u("%3")),
         "kelpo agent start 'fixer' --kind 'claude' --pane '%3' --timeout 6000"},
        {KelpoCommands::sendKeys(u("fixer"), {u("C-c"), u("Enter")}), "kelpo agent send-keys 'fixer' 'C-c' 'Enter'"},
        {KelpoCommands::prompt(u("fixer"), u("go on")), "kelpo agent prompt 'fixer' 'go on'"},
        {KelpoCommands::paneClose(u("p1")), "kelpo pane close 'p1'"},
        {KelpoCommands::workspaceCreate(u("")), "kelpo workspace create"},
        {KelpoCommands::workspaceCreate(std::nullopt), "kelpo workspace create"},
        {KelpoCommands::workspaceCreate(u("web ui")), "kelpo workspace create --label 'web ui'"},
        {KelpoCommands::workspaceClose(u("ws-2")), "kelpo workspace close 'ws-2'"},
        {KelpoCommands::control(u("p7")), "kelpo terminal session control 'p7' --cols 120 --rows 40"},
        {KelpoCommands::prompt(u("it's"), u("$(id); rm x\nnext")), "kelpo agent prompt 'it'\\''s' '$(id); rm x\nnext'"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.built, u(c.expected));
}

TEST(KelpoControlLineTest, LinesByteForByte) {
    EXPECT_EQ(KelpoControlLine::input(u("a")), u(R"({"type":"terminal.input","text":"a"})"));
    EXPECT_EQ(KelpoControlLine::input(u("\r\x1b[A\"\\é")), u(R"({"type":"terminal.input","text":"\r\u001b[A\"\\é"})"));
    EXPECT_EQ(KelpoControlLine::resize(132, 43), u(R"({"type":"terminal.resize","cols":132,"rows":43})"));
    EXPECT_EQ(KelpoControlLine::scroll(u("up"), 3, 7),
              u(R"({"type":"terminal.scroll","direction":"up","lines":1,"source":"wheel","column":3,"row":7})"));
    EXPECT_EQ(KelpoControlLine::scroll(u("down"), 0, 0),
              u(R"({"type":"terminal.scroll","direction":"down","lines":1,"source":"wheel","column":0,"row":0})"));
    // A lone surrogate cannot be written as UTF-8: it is replaced, nothing is thrown.
    const QString broken = QString(QChar(0xD800)) + u("x");
    const QString line = KelpoControlLine::input(broken);
    EXPECT_TRUE(line.startsWith(u(R"({"type":"terminal.input","text":")")));
    EXPECT_TRUE(line.endsWith(u(R"(x"})")));
}

TEST(KelpoEnvelopeTest, CutsTheObjectOutOfTheOutput) {
    const struct {
        const char *output;
        const char *envelope;  // null: none
    } cases[] = {
        {"banner\n{\"result\":{}}\ntrailer", "{\"result\":{}}"},
        {"{\"a\":1}", "{\"a\":1}"},
        {"no braces", nullptr},
        {"only { opening", nullptr},
        {"only } closing", nullptr},
        {"} before {", nullptr},
        {"", nullptr},
        {"{\"a\":1}{\"b\":2}", nullptr},
        {"{not json}", nullptr},
        {"[{\"a\":1}]", "{\"a\":1}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        const auto envelope = decodeKelpoEnvelope(u(c.output));
        if (!c.envelope) {
            EXPECT_FALSE(envelope);
        } else {
            ASSERT_TRUE(envelope);
            EXPECT_EQ(*envelope, QByteArray(c.envelope));
        }
    }
}

TEST(KelpoEnvelopeTest, RefusesDeepNestingAndHugeReplies) {
    const QString deep64 = QString(63, QLatin1Char('[')).prepend(u("{\"a\":")) + QString(63, QLatin1Char(']')) + u("}");
    EXPECT_TRUE(decodeKelpoEnvelope(deep64));
    const QString deep65 = QString(64, QLatin1Char('[')).prepend(u("{\"a\":")) + QString(64, QLatin1Char(']')) + u("}");
    EXPECT_FALSE(decodeKelpoEnvelope(deep65));
    // Brackets inside strings do not count.
    const QString quoted = u("{\"a\":\"") + QString(100, QLatin1Char('[')) + u("\\\"{\"}");
    EXPECT_TRUE(decodeKelpoEnvelope(quoted));
    const QString huge = u("{\"a\":\"") + QString(kKelpoMaxReplyBytes, QLatin1Char('x')) + u("\"}");
    EXPECT_FALSE(decodeKelpoEnvelope(huge));
    EXPECT_EQ(parseActionResult(huge), KelpoActionOutcome::failure());
}

TEST(KelpoActionResultTest, Table) {
    const struct {
        const char *output;
        KelpoActionOutcome outcome;
    } cases[] = {
        {"", KelpoActionOutcome::failure()},
        {R"({"result":{}})", KelpoActionOutcome::success()},
        {R"(noise {"result":{"pane_id":"p"}} noise)", KelpoActionOutcome::success()},
        {R"({"result":"ok"})", KelpoActionOutcome::failure()},
        {R"({"error":"bad"})", KelpoActionOutcome::failure()},
        {R"({"error":{"message":42}})", KelpoActionOutcome::failure()},
        {R"({"error":{"message":"no such pane"},"result":{}})", KelpoActionOutcome::failure(u("no such pane"))},
        {R"({"error":{"code":3}})", KelpoActionOutcome::failure()},
        {R"({"other":{}})", KelpoActionOutcome::failure()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(parseActionResult(u(c.output)), c.outcome);
    }
}

TEST(KelpoAgentListTest, KeepsGoodAgentsAndDropsBrokenOnes) {
    const QString output = u("kelpo 1.2 ready\n{\"result\":{\"type\":\"agent_list\",\"agents\":[") +
                           agentJson("Idle", "p1", R"(,"name":"fixer")") + u(",") +
                           u(R"({"agent_status":"idle","pane_id":"p2","terminal_id":"t","workspace_id":"w"})") +
                           u(",") + agentJson("blocked", "p3", R"(,"name":"")") + u(",") + u("42,") +
                           agentJson("done", "p4", R"(,"name":7,"focused":true)") + u("]}}\nbye\n");
    const auto agents = parseAgentList(output);
    ASSERT_TRUE(agents);
    ASSERT_EQ(agents->size(), 3u);
    EXPECT_EQ((*agents)[0], (KelpoAgent{KelpoAgentStatus::unknown, u("p1"), u("fixer")}));
    EXPECT_EQ((*agents)[0].target(), u("fixer"));
    EXPECT_EQ((*agents)[1], (KelpoAgent{KelpoAgentStatus::blocked, u("p3"), u("")}));
    EXPECT_EQ((*agents)[1].target(), u("p3"));
    EXPECT_EQ((*agents)[2], (KelpoAgent{KelpoAgentStatus::done, u("p4"), std::nullopt}));

    const struct {
        const char *output;
        bool list;  // false: none
    } cases[] = {
        {R"({"result":{"type":"agent_list","agents":[]}})", true},
        {R"({"result":{"type":"agent_list"}})", false},
        {R"({"result":{"type":"agent_list","agents":{}}})", false},
        {R"({"result":{"type":"session_snapshot","agents":[]}})", false},
        {R"({"result":[]})", false},
        {"garbage", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        const auto list = parseAgentList(u(c.output));
        EXPECT_EQ(list.has_value(), c.list);
        if (list) EXPECT_TRUE(list->empty());
    }
}

TEST(KelpoStatusTest, OnlyExactNames) {
    const struct {
        const char *text;
        KelpoAgentStatus status;
    } cases[] = {{"idle", KelpoAgentStatus::idle},       {"working", KelpoAgentStatus::working},
                 {"blocked", KelpoAgentStatus::blocked}, {"done", KelpoAgentStatus::done},
                 {"Idle", KelpoAgentStatus::unknown},    {"", KelpoAgentStatus::unknown},
                 {"waiting", KelpoAgentStatus::unknown}};
    for (const auto &c : cases) EXPECT_EQ(kelpoAgentStatusFromString(u(c.text)), c.status) << c.text;
}

TEST(KelpoSnapshotTest, ReadsWorkspacesAgentsAndProtocol) {
    const QString output = u(R"(warning: something on stderr
{"result":{"type":"session_snapshot","snapshot":{"protocol":20,"version":"0.9","workspaces":[
  {"workspace_id":"w1","label":"api","number":1,"focused":true},
  {"workspace_id":"w2","label":"","number":3,"focused":"true"},
  {"workspace_id":"w3"},
  {"workspace_id":"w4","label":"docs"}
],"agents":[)") + agentJson("working", "p1") +
                           u("]}}}");
    const auto snapshot = parseSnapshot(output);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->protocol, 20);
    const std::vector<KelpoWorkspace> workspaces{
        {u("w1"), 1, u("api"), true}, {u("w2"), 3, u(""), false}, {u("w4"), 0, u("docs"), false}};
    EXPECT_EQ(snapshot->workspaces, workspaces);
    ASSERT_EQ(snapshot->agents.size(), 1u);
    EXPECT_EQ(snapshot->agents[0].status, KelpoAgentStatus::working);

    const struct {
        const char *output;
        std::optional<int> protocol;  // none: no snapshot
        std::size_t workspaces = 0;
    } cases[] = {
        {R"({"result":{"type":"session_snapshot","snapshot":{}}})", 0},
        {R"({"result":{"type":"session_snapshot","snapshot":{"protocol":21,"workspaces":{}}}})", 21},
        {R"({"result":{"type":"session_snapshot","snapshot":{"protocol":"21"}}})", 0},
        {R"({"result":{"type":"session_snapshot","snapshot":{"protocol":21.5}}})", 0},
        {R"({"result":{"type":"agent_list","snapshot":{}}})", std::nullopt},
        {R"({"result":{"type":"session_snapshot","snapshot":[]}})", std::nullopt},
        {R"({"result":{"type":"session_snapshot"}})", std::nullopt},
        {R"({"error":{"message":"x"}})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        const auto parsed = parseSnapshot(u(c.output));
        ASSERT_EQ(parsed.has_value(), c.protocol.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->protocol, *c.protocol);
            EXPECT_EQ(parsed->workspaces.size(), c.workspaces);
        }
    }
}

TEST(KelpoFrameLineTest, Table) {
    const struct {
        const char *line;
        std::optional<KelpoStreamEvent> event;
    } cases[] = {
        {R"({"type":"terminal.frame","seq":1,"full":true,"bytes":"aGk="})", KelpoStreamEvent{KelpoFrame{"hi"}}},
        {"   {\"type\":\"terminal.frame\",\"bytes\":\"aGk=\"}\r", KelpoStreamEvent{KelpoFrame{"hi"}}},
        {R"({"type":"terminal.frame","bytes":""})", KelpoStreamEvent{KelpoFrame{}}},
        {R"({"type":"terminal.closed","reason":"exit"})", KelpoStreamEvent{KelpoStreamClosed{}}},
        {R"({"type":"terminal.frame","bytes":42})", std::nullopt},
        {R"({"type":"terminal.frame","bytes":"a*b="})", std::nullopt},
        {R"({"type":"terminal.frame"})", std::nullopt},
        {R"({"type":"terminal.other","bytes":"aGk="})", std::nullopt},
        {"plain text", std::nullopt},
        {"", std::nullopt},
        {"{broken", std::nullopt},
        {"[1,2]", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseFrameLine(u(c.line)), c.event);
    }
}

QByteArray frameLine(const QByteArray &bytes) {
    return "{\"type\":\"terminal.frame\",\"bytes\":\"" + bytes.toBase64() + "\"}\n";
}

TEST(KelpoFrameReaderTest, JoinsLinesCutAnywhere) {
    const QByteArray stream = frameLine("h\xc3\xa9llo") + "noise\n\n" + "{\"type\":\"x\"}\n" +
                              frameLine("\xe2\x82\xac") + "{\"type\":\"terminal.closed\"}\n" +
                              "{\"type\":\"terminal.frame";
    const std::vector<KelpoStreamEvent> expected{KelpoFrame{"h\xc3\xa9llo"}, KelpoFrame{"\xe2\x82\xac"},
                                                 KelpoStreamClosed{}};
    // Every cut position in two pieces, and one byte at a time.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        KelpoFrameReader reader;
        auto events = reader.feed(stream.left(cut));
        auto rest = reader.feed(stream.mid(cut));
        events.insert(events.end(), rest.begin(), rest.end());
        ASSERT_EQ(events, expected) << "cut at " << cut;
    }
    KelpoFrameReader reader;
    std::vector<KelpoStreamEvent> events;
    for (const char c : stream) {
        auto got = reader.feed(QByteArray(1, c));
        events.insert(events.end(), got.begin(), got.end());
    }
    EXPECT_EQ(events, expected);
}

TEST(KelpoFrameReaderTest, DropsAnOverlongLineAndResynchronises) {
    KelpoFrameReader reader(64);
    EXPECT_TRUE(reader.feed(QByteArray(40, 'x')).empty());
    EXPECT_TRUE(reader.feed(QByteArray(40, 'x')).empty());
    EXPECT_EQ(reader.pendingBytes(), 0);
    EXPECT_EQ(reader.droppedLines(), 1);
    EXPECT_TRUE(reader.feed(QByteArray(1000, 'y')).empty());
    EXPECT_EQ(reader.pendingBytes(), 0);
    // The rest of the long line up to its LF is skipped; the next line reads again.
    const auto events = reader.feed("tail of the long line\n" + frameLine("ok"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], KelpoStreamEvent{KelpoFrame{"ok"}});
    // A complete line longer than the bound in one chunk is dropped too.
    EXPECT_TRUE(reader.feed(frameLine(QByteArray(100, 'z'))).empty());
    EXPECT_EQ(reader.droppedLines(), 2);
}

}  // namespace
}  // namespace qo
