#include <gtest/gtest.h>

#include "services/vnc/remote_frame_buffer_client_isolate.h"
#include "services/vnc/remote_frame_buffer_isolate_messages.h"
#include "services/vnc/vnc_keyboard_sender.h"
#include "services/vnc/vnc_keysym.h"

#include <QSet>

using namespace qo;

namespace {
VncLogicalKey k(int key, bool keypad = false, bool right = false) { return {key, keypad, right}; }
}  // namespace

TEST(VncKeysym, TableOfNamedKeys) {
    struct Case {
        VncLogicalKey key;
        quint32 keysym;
    };
    const Case cases[] = {
        {k(Qt::Key_Backspace), 0xFF08}, {k(Qt::Key_Tab), 0xFF09},        {k(Qt::Key_Return), 0xFF0D},
        {k(Qt::Key_Enter, true), 0xFF0D}, {k(Qt::Key_Escape), 0xFF1B},   {k(Qt::Key_Delete), 0xFFFF},
        {k(Qt::Key_Insert), 0xFF63},    {k(Qt::Key_Home), 0xFF50},       {k(Qt::Key_End), 0xFF57},
        {k(Qt::Key_PageUp), 0xFF55},    {k(Qt::Key_PageDown), 0xFF56},   {k(Qt::Key_Space), 0x20},
        {k(Qt::Key_Left), 0xFF51},      {k(Qt::Key_Up), 0xFF52},         {k(Qt::Key_Right), 0xFF53},
        {k(Qt::Key_Down), 0xFF54},      {k(Qt::Key_F1), 0xFFBE},         {k(Qt::Key_F12), 0xFFC9},
        {k(Qt::Key_Shift), 0xFFE1},     {k(Qt::Key_Shift, false, true), 0xFFE2},
        {k(Qt::Key_Control), 0xFFE3},   {k(Qt::Key_Control, false, true), 0xFFE4},
        {k(Qt::Key_Alt), 0xFFE9},       {k(Qt::Key_Alt, false, true), 0xFFEA},
        {k(Qt::Key_Super_L), 0xFFEB},   {k(Qt::Key_Super_R), 0xFFEC},    {k(Qt::Key_Meta, false, true), 0xFFEC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.key);
        EXPECT_EQ(keysymForLogicalKey(c.key), c.keysym);
        EXPECT_EQ(physicalKeysym(c.key), c.keysym);
    }
    for (int f = Qt::Key_F1; f <= Qt::Key_F12; ++f) EXPECT_EQ(keysymForLogicalKey(k(f)), 0xFFBEu + quint32(f - Qt::Key_F1));
}

TEST(VncKeysym, PhysicalKeysymFallsBackToTheLabel) {
    struct Case {
        VncLogicalKey key;
        std::optional<quint32> table, physical;
    };
    const Case cases[] = {
        {k(Qt::Key_A), std::nullopt, 0x61},          // letters always lower case
        {k(Qt::Key_Z), std::nullopt, 0x7A},
        {k(Qt::Key_1), std::nullopt, 0x31},
        {k(Qt::Key_AsciiTilde), std::nullopt, 0x7E},
        {k(Qt::Key_Exclam), std::nullopt, 0x21},
        {k(Qt::Key_1, true), std::nullopt, std::nullopt},   // keypad digits have no one-character label
        {k(Qt::Key_Eacute), std::nullopt, std::nullopt},    // above 0x7E
        {k(Qt::Key_CapsLock), std::nullopt, std::nullopt},
        {k(Qt::Key_NumLock), std::nullopt, std::nullopt},
        {k(Qt::Key_Print), std::nullopt, std::nullopt},
        {k(Qt::Key_Menu), std::nullopt, std::nullopt},
        {k(Qt::Key_F13), std::nullopt, std::nullopt},
        {k(Qt::Key_VolumeUp), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.key);
        EXPECT_EQ(keysymForLogicalKey(c.key), c.table);
        EXPECT_EQ(physicalKeysym(c.key), c.physical);
    }
}

TEST(VncKeysym, TypedCharacters) {
    EXPECT_EQ(keysymForTypedText(QStringLiteral("\u00e9")), 0xE9u);
    EXPECT_EQ(keysymForTypedText(QStringLiteral(" ")), 0x20u);
    EXPECT_EQ(keysymForTypedText(QStringLiteral("\u0436")), 0x01000436u);  // X11 Unicode keysym
    EXPECT_EQ(keysymForTypedText(QStringLiteral("\x7f")), std::nullopt);
    EXPECT_EQ(keysymForTypedText(QStringLiteral("\x1b")), std::nullopt);
    EXPECT_EQ(keysymForTypedText(QStringLiteral("ab")), std::nullopt);
    EXPECT_EQ(keysymForTypedText(QString()), std::nullopt);
    EXPECT_EQ(keysymForTypedText(QString(QChar(0xD83D))), std::nullopt);
}

TEST(VncKeyboardSender, ReleasesWhatEachPhysicalKeyPressed) {
    std::vector<std::pair<bool, quint32>> sent;
    VncKeyboardSender sender([&](bool down, quint32 key) { sent.emplace_back(down, key); });

    // "é" on a national layout: only the typed character names it; its release carries none.
    EXPECT_TRUE(sender.handleKey({true, false, k(Qt::Key_Eacute), 34, QStringLiteral("\u00e9")}));
    EXPECT_TRUE(sender.handleKey({true, true, k(Qt::Key_Eacute), 34, QStringLiteral("\u00e9")}) == false)
        << "repeats are not sent";
    EXPECT_TRUE(sender.handleKey({false, false, k(Qt::Key_Eacute), 34, {}}));
    // Shift+1 reports "!" on press; the release sends what the press sent.
    EXPECT_TRUE(sender.handleKey({true, false, k(Qt::Key_Shift), 50, {}}));
    EXPECT_TRUE(sender.handleKey({true, false, k(Qt::Key_Exclam), 10, QStringLiteral("!")}));
    EXPECT_TRUE(sender.handleKey({false, false, k(Qt::Key_1), 10, {}}));
    // A key with no keysym at all is left to the window.
    EXPECT_FALSE(sender.handleKey({true, false, k(Qt::Key_CapsLock), 66, {}}));
    EXPECT_FALSE(sender.handleKey({false, false, k(Qt::Key_CapsLock), 66, {}}));
    EXPECT_TRUE(sender.hasPressedKeys());
    sender.releaseAll();
    EXPECT_FALSE(sender.hasPressedKeys());

    // Shift+A types "A": the capital goes out, and its release carries no character.
    EXPECT_TRUE(sender.handleKey({true, false, k(Qt::Key_A), 38, QStringLiteral("A")}));
    EXPECT_TRUE(sender.handleKey({false, false, k(Qt::Key_A), 38, {}}));
    EXPECT_TRUE(sender.handleKey({true, false, k(Qt::Key_A), 38, QStringLiteral("a")}));
    EXPECT_TRUE(sender.handleKey({false, false, k(Qt::Key_A), 38, {}}));
    sender.releaseAll();

    const std::vector<std::pair<bool, quint32>> expected{{true, 0xE9},  {false, 0xE9}, {true, 0xFFE1}, {true, 0x21},
                                                         {false, 0x21}, {false, 0xFFE1}, {true, 0x41}, {false, 0x41},
                                                         {true, 0x61},  {false, 0x61}};
    EXPECT_EQ(sent, expected);

    sent.clear();
    sender.emitKey(true, 0x61);
    EXPECT_EQ(sent, (std::vector<std::pair<bool, quint32>>{{true, 0x61}}));
}

TEST(VncMessages, ValueSemanticsAndTextForms) {
    using Key = RemoteFrameBufferIsolateSendMessageKeyEvent;
    const RemoteFrameBufferIsolateSendMessage a = Key{true, 0x61}, b = Key{true, 0x61}, c = Key{false, 0x61};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(kFrameBufferUpdateRequest, RemoteFrameBufferIsolateSendMessage(RemoteFrameBufferIsolateSendMessageUpdateRequest{}));
    EXPECT_NE(qHash(kFrameBufferUpdateRequest), qHash(RemoteFrameBufferIsolateSendMessage(
                                                    RemoteFrameBufferIsolateSendMessageClipBoardUpdate{})));
    EXPECT_EQ(toString(a), QStringLiteral("RemoteFrameBufferIsolateSendMessage.keyEvent(down: true, key: 97)"));
    EXPECT_EQ(toString(kFrameBufferUpdateRequest), QStringLiteral("RemoteFrameBufferIsolateSendMessage.frameBufferUpdateRequest()"));
    const QString init = toString(RemoteFrameBufferIsolateInitMessage{QStringLiteral("h"), QStringLiteral("pw"), 5900, {}});
    EXPECT_FALSE(init.contains(QLatin1String("pw"))) << "the password never shows in the text form";
    EXPECT_EQ(init, QStringLiteral("RemoteFrameBufferIsolateInitMessage(hostName: h, password: present, port: 5900, sendPort: none)"));
}

TEST(VncMessages, ClientCutTextNeverFailsOnCharacters) {
    EXPECT_EQ(vncClientCutText(QStringLiteral("caf\u00e9\r\nok")), QByteArray("caf\xe9\nok"));
    EXPECT_EQ(vncClientCutText(QStringLiteral("\u20ac \u65e5")), QByteArray("? ?"));
    EXPECT_EQ(vncClientCutText(QStringLiteral("\U0001F600!")), QByteArray("?!"));
}
