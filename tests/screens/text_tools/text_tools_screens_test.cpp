// The text tools as a user meets them: the timestamp converter, the encoders, the hash tool with a
// file, the format converter and the JWT decoder, driven by typing and clicking and read back from
// what they show.

#include "screens/text_tools/encoders_screen.h"
#include "screens/text_tools/format_converter_screen.h"
#include "screens/text_tools/hash_tool_screen.h"
#include "screens/text_tools/jwt_decoder_screen.h"
#include "screens/text_tools/timestamp_converter_screen.h"

#include "screens/screen_test_util.h"

#include "support/fake_clock.h"
#include "utils/tools/encoders.h"
#include "widgets/kit/chips.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

QString labelText(const QWidget *root, const QString &name) {
    auto *label = root->findChild<QLabel *>(name);
    return label && label->isVisibleTo(root->window()) ? label->text() : QString();
}

class TextToolsScreenTest : public test::ScreenTest {
protected:
    void clickChip(kit::ChipRow *row, const QString &id) {
        QTest::mouseClick(row->chip(id), Qt::LeftButton);
        spin();
    }
    test::FakeClock clock{DateTime::fromMillisecondsSinceEpoch(1'724'680'800'000, true)};  // 2024-08-26 14:00 UTC
};

TEST_F(TextToolsScreenTest, TimestampsShowEveryFormAndAnErrorOnlyAfterAnEdit) {
    auto *screen = new TimestampConverterScreen(QStringLiteral("not a date"), clock);
    show(screen);
    // An initial text that does not parse shows neither results nor an error.
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("field-error"))->isVisibleTo(screen), false);
    EXPECT_EQ(labelText(screen, QStringLiteral("timestamp-iso-value")), QString());

    QTest::keyClicks(screen->input(), QStringLiteral("!"));
    spin();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Not a Unix timestamp nor an ISO-8601 date")));

    screen->input()->setText(QStringLiteral("1724680800123"));
    spin();
    EXPECT_EQ(labelText(screen, QStringLiteral("timestamp-detected")), QStringLiteral("Read as: Unix milliseconds"));
    EXPECT_EQ(labelText(screen, QStringLiteral("timestamp-iso-value")), QStringLiteral("2024-08-26T14:00:00.123Z"));
    EXPECT_EQ(labelText(screen, QStringLiteral("timestamp-utc-value")), QStringLiteral("2024-08-26 14:00:00"));
    EXPECT_EQ(labelText(screen, QStringLiteral("timestamp-seconds-value")), QStringLiteral("1724680800"));
    EXPECT_EQ(labelText(screen, QStringLiteral("timestamp-millis-value")), QStringLiteral("1724680800123"));
    EXPECT_EQ(labelText(screen, QStringLiteral("timestamp-relative-value")), QStringLiteral("0s"));

    screen->zoneChoice()->setCurrentIndex(int(TimestampConv::offsetChoices().indexOf(-(3 * 3600 + 1800))));
    spin();
    EXPECT_EQ(labelText(screen, QStringLiteral("timestamp-offset-value")), QStringLiteral("2024-08-26T10:30:00.123-03:30"));

    auto *copy = test::byName<QToolButton>(screen, QStringLiteral("Copy ISO-8601 (UTC)"));
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("2024-08-26T14:00:00.123Z"));
    EXPECT_EQ(toastText(), QStringLiteral("Copied: 2024-08-26T14:00:00.123Z"));

    QTest::mouseClick(test::byText<QPushButton>(screen, QStringLiteral("Now")), Qt::LeftButton);
    spin();
    EXPECT_EQ(screen->input()->text(), QStringLiteral("1724680800"));
}

TEST_F(TextToolsScreenTest, EncodersConvertAsTypedAndTheResultBecomesTheNextInput) {
    auto *screen = new EncodersScreen(QStringLiteral("hello"));
    show(screen);
    EncodersScreen::Tab &b64 = screen->base64Tab();
    EXPECT_EQ(b64.shown, QStringLiteral("aGVsbG8="));
    QTest::mouseClick(b64.result->findChild<QPushButton *>(QStringLiteral("encoders-swap")), Qt::LeftButton);
    spin();
    EXPECT_TRUE(b64.decode);
    EXPECT_EQ(b64.input->toPlainText(), QStringLiteral("aGVsbG8="));
    EXPECT_EQ(b64.shown, QStringLiteral("hello"));
    b64.input->setPlainText(QStringLiteral("/w=="));
    spin();
    EXPECT_TRUE(b64.error);
    EXPECT_EQ(b64.shown, QStringLiteral("Valid Base64, but its 1 bytes aren't UTF-8 text."));
    b64.input->setPlainText(QStringLiteral("QR=="));
    EXPECT_EQ(b64.shown, QStringLiteral("That isn't valid Base64."));
    b64.input->setPlainText(QStringLiteral(" \n"));
    EXPECT_FALSE(b64.error);
    EXPECT_EQ(b64.shown, QString());  // an empty result, not the empty-input hint

    clickChip(b64.direction, QStringLiteral("encode"));
    b64.input->setPlainText(QStringLiteral("??"));
    b64.urlSafeSwitch->setChecked(true);
    EXPECT_EQ(b64.shown, QStringLiteral("Pz8"));

    EncodersScreen::Tab &url = screen->urlTab();
    screen->tabs()->setCurrentIndex(1);
    url.input->setPlainText(QStringLiteral("a b&c=d"));
    EXPECT_EQ(url.shown, QStringLiteral("a%20b%26c%3Dd"));
    clickChip(url.scope, QStringLiteral("full"));
    EXPECT_EQ(url.shown, QStringLiteral("a%20b&c=d"));
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Keeps the URL structure: only escapes what can't appear in a URL.")));
    clickChip(url.direction, QStringLiteral("decode"));
    url.input->setPlainText(QStringLiteral("%C3"));
    EXPECT_EQ(url.shown, QStringLiteral("That isn't valid percent-encoding."));
    url.input->clear();
    spin();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Type or paste something above.")));
}

TEST_F(TextToolsScreenTest, TheHashToolComparesTextFilesAndPastedChecksums) {
    auto *screen = new HashToolScreen(*app, QStringLiteral("abc"), clock);
    show(screen);
    EXPECT_EQ(labelText(screen, QStringLiteral("hash-value-sha256")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    screen->textInput()->clear();
    screen->expectedInput()->setPlainText(QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    spin();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Matches (MD5)")));
    screen->expectedInput()->setPlainText(QString(40, QLatin1Char('1')));
    spin();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Doesn't match any of the four")));

    // A file: no rows before one is chosen, then its name and size with the digests.
    screen->setSource(HashToolScreen::Source::file);
    spin();
    EXPECT_EQ(labelText(screen, QStringLiteral("hash-value-md5")), QString());
    EXPECT_FALSE(test::hasLabel(screen, QStringLiteral("Doesn't match any of the four")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1536, 'x'));
    file.close();
    screen->pickFilePath = [path] { return path; };
    runTask(screen->pickFile());
    spin();
    EXPECT_EQ(labelText(screen, QStringLiteral("hash-file-meta")), QStringLiteral("a.bin · 1.5 KB"));
    EXPECT_EQ(screen->hashes(), Hasher::bytesAll(QByteArray(1536, 'x')));
    EXPECT_TRUE(test::byText<QPushButton>(screen, QStringLiteral("Choose another"))->isEnabled());

    // A file that cannot be read hides the rows and says why.
    screen->pickFilePath = [&dir] { return dir.filePath(QStringLiteral("gone.bin")); };
    runTask(screen->pickFile());
    spin();
    EXPECT_TRUE(labelText(screen, QStringLiteral("hash-file-error")).startsWith(QStringLiteral("Couldn't read the file: ")));
    EXPECT_EQ(labelText(screen, QStringLiteral("hash-value-md5")), QString());

    // Back to text: the text's digests, never a late file's.
    screen->setSource(HashToolScreen::Source::text);
    EXPECT_EQ(screen->hashes(), Hasher::textAll(QString()));
    EXPECT_EQ(HashToolScreen::formatBytes(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(HashToolScreen::formatBytes(1024), QStringLiteral("1.0 KB"));
    EXPECT_EQ(HashToolScreen::formatBytes(qint64(1) << 50), QStringLiteral("1024.0 TB"));
}

TEST_F(TextToolsScreenTest, TheHashOfALargeTextArrivesForTheNewestInputOnly) {
    auto *screen = new HashToolScreen(*app, std::nullopt, clock);
    show(screen);
    const QString big(200'000, QLatin1Char('a'));
    screen->textInput()->setPlainText(big);
    screen->textInput()->setPlainText(big + QLatin1Char('b'));
    ASSERT_TRUE(waitUntil([&] { return screen->hashes() == Hasher::textAll(big + QLatin1Char('b')); }));
    spin();
    EXPECT_EQ(screen->hashes(), Hasher::textAll(big + QLatin1Char('b')));
}

TEST_F(TextToolsScreenTest, TheFormatConverterDetectsConvertsAndExplainsFailures) {
    auto *screen = new FormatConverterScreen;
    show(screen);
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Paste a JSON, YAML, TOML or XML document and choose what to turn it into.")));
    screen->input()->setPlainText(QStringLiteral("   "));
    spin();
    EXPECT_TRUE(test::byText<QPushButton>(screen, QStringLiteral("Clear"))->isVisibleTo(screen));
    EXPECT_FALSE(screen->failed());

    QGuiApplication::clipboard()->setText(QStringLiteral("{\"a\": [1, null]}"));
    runTask(screen->paste());
    spin();
    EXPECT_EQ(labelText(screen, QStringLiteral("fmt-detected")), QStringLiteral("Detected: JSON"));
    EXPECT_EQ(screen->shown(), QStringLiteral("{\n  \"a\": [\n    1,\n    null\n  ]\n}"));
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Result · JSON")));
    screen->indentSwitch()->setChecked(false);
    EXPECT_EQ(screen->shown(), QStringLiteral("{\"a\":[1,null]}"));

    clickChip(screen->targetChips(), QStringLiteral("toml"));
    EXPECT_EQ(screen->shown(), QStringLiteral("TOML has no null value, so this document can't be written as TOML without dropping a key."));
    clickChip(screen->sourceChips(), QStringLiteral("toml"));
    EXPECT_EQ(screen->shown(), QStringLiteral("This isn't valid TOML."));
    clickChip(screen->sourceChips(), QStringLiteral("yaml"));
    screen->input()->setPlainText(QStringLiteral("a: [1"));
    EXPECT_EQ(screen->shown(), QStringLiteral("This isn't JSON, YAML, TOML or XML — or it has a typo."));
    clickChip(screen->sourceChips(), QStringLiteral("auto"));
    screen->input()->setPlainText(QStringLiteral("{\"1st\": 1}"));
    clickChip(screen->targetChips(), QStringLiteral("xml"));
    EXPECT_EQ(screen->shown(), QStringLiteral("A key can't be an XML element name: those can't start with a digit nor contain spaces."));
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("In XML, attributes travel as @name keys and loose text as #text — the same both ways.")));
    clickChip(screen->targetChips(), QStringLiteral("yaml"));
    screen->input()->setPlainText(QStringLiteral("<a x=\"1\">t</a>"));
    EXPECT_EQ(screen->shown(), QStringLiteral("a:\n  \"@x\": \"1\"\n  \"#text\": t"));
    spin();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Result · YAML")));
}

QString token(const char *payload, const QString &signature = QStringLiteral("c2ln")) {
    return Encoders::toBase64Url(QStringLiteral("{\"alg\":\"HS256\"}")) + QLatin1Char('.') +
           Encoders::toBase64Url(QString::fromUtf8(payload)) + QLatin1Char('.') + signature;
}

TEST_F(TextToolsScreenTest, TheJwtDecoderShowsStatusDatesAndCardsOrWhyNot) {
    auto *screen = new JwtDecoderScreen(std::nullopt, clock);
    show(screen);
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Paste a token to see what it carries inside.")));
    struct Row {
        QString token;
        const char *status;
    };
    const Row rows[] = {
        {token("{\"exp\":1724680800}"), "Expired"},  // expiring right now is expired
        {token("{\"exp\":1724680900,\"nbf\":1724680900}"), "Not valid yet"},
        {token("{\"exp\":1724680700,\"nbf\":1724680900}"), "Expired"},
        {token("{\"iat\":1724680000}"), "No expiry date"},
        {token("{\"exp\":\" 1724680900 \"}"), "Within its dates"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        screen->input()->setPlainText(row.token);
        spin();
        EXPECT_EQ(labelText(screen, QStringLiteral("jwt-status-text")), QString::fromUtf8(row.status));
    }
    screen->input()->setPlainText(token("{\"iat\":1724680000}"));
    spin();
    EXPECT_EQ(labelText(screen, QStringLiteral("jwt-iat-utc")), QStringLiteral("2024-08-26 13:46:40 UTC · -13m 20s"));
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("jwt-exp")), nullptr);
    screen->findChild<QToolButton *>(QStringLiteral("jwt-payload-copy"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("{\n  \"iat\": 1724680000\n}"));
    EXPECT_EQ(toastText(), QStringLiteral("Copied"));

    screen->input()->setPlainText(token("{}", QString()));
    spin();
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("jwt-unsigned")), nullptr);
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("jwt-signature-card")), nullptr);

    screen->input()->setPlainText(QStringLiteral("a.b.c.d.e"));
    spin();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("This is an encrypted token (JWE). Without the key there is nothing to show.")));
    QTest::mouseClick(test::byText<QPushButton>(screen, QStringLiteral("Clear")), Qt::LeftButton);
    spin();
    EXPECT_TRUE(screen->input()->toPlainText().isEmpty());
}

}  // namespace
}  // namespace qo
