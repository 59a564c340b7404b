#include "utils/notes/note_checklist.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(NoteChecklistTest, RecognisesChecklistLines) {
    const struct {
        const char *line;
        bool matches;
    } cases[] = {
        {"- [ ] milk", true},
        {"- [x] milk", true},
        {"- [X] milk", true},
        {"   - [ ] indented", true},
        {"\t- [ ] tab", true},
        {"- [ ] ", true},
        {"-[ ] c", false},
        {"- [y] c", false},
        {"- [ ]c", false},
        {"* [ ] c", false},
        // A carriage return at the end is not part of an item.
        {"- [ ] milk\r", false},
        {"- [ ] a\u2028b", false},
    };
    for (const auto &c : cases) EXPECT_EQ(isChecklistLine(QString::fromUtf8(c.line)), c.matches) << c.line;
}

TEST(NoteChecklistTest, CountsProgress) {
    EXPECT_EQ(checklistProgress(QStringLiteral("- [x] a\n  - [ ] b\n-[ ] c")), (ChecklistProgress{1, 2}));
    EXPECT_EQ(checklistProgress(QStringLiteral("- [X] a\n- [x] b\nplain")), (ChecklistProgress{2, 2}));
    EXPECT_EQ(checklistProgress(QString()), (ChecklistProgress{0, 0}));
}

TEST(NoteChecklistTest, TogglesByLineIndex) {
    const QString body = QStringLiteral("Shopping\n- [ ] milk\n- [X] eggs");
    EXPECT_EQ(toggleChecklistLine(body, 2), QStringLiteral("Shopping\n- [ ] milk\n- [ ] eggs"));
    EXPECT_EQ(toggleChecklistLine(body, 1), QStringLiteral("Shopping\n- [x] milk\n- [X] eggs"));
    EXPECT_EQ(toggleChecklistLine(body, 0), body);
    EXPECT_EQ(toggleChecklistLine(body, 3), body);
    EXPECT_EQ(toggleChecklistLine(body, -1), body);
    EXPECT_EQ(toggleChecklistLine(QStringLiteral("  - [x] keep indent"), 0), QStringLiteral("  - [ ] keep indent"));
}

TEST(NoteChecklistTest, AppendsToBodies) {
    const struct {
        const char *body;
        const char *text;
        bool asChecklist;
        const char *expected;
    } cases[] = {
        {"Plan  \n", "  a\n\n b ", true, "Plan\n\n- [ ] a\n- [ ] b"},
        {"", "  a\n\n b ", false, "  a\n\n b"},
        {"  \n ", "x", false, "x"},
        {"Plan", "- [x] done\nnew", true, "Plan\n\n- [x] done\n- [ ] new"},
        {"Plan", "", false, "Plan\n\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(appendToBody(QString::fromUtf8(c.body), QString::fromUtf8(c.text), c.asChecklist),
                  QString::fromUtf8(c.expected))
            << c.body << " + " << c.text;
    }
}

}  // namespace
}  // namespace qo
