// Pictures of the text tools with realistic data, each checked for what it must show first.

#include "screens/text_tools/encoders_screen.h"
#include "screens/text_tools/format_converter_screen.h"
#include "screens/text_tools/hash_tool_screen.h"
#include "screens/text_tools/jwt_decoder_screen.h"
#include "screens/text_tools/timestamp_converter_screen.h"

#include "screens/screen_test_util.h"
#include "screens/screenshot_fixture.h"

#include "support/fake_clock.h"
#include "utils/tools/encoders.h"
#include "widgets/kit/chips.h"

#include <QToolButton>

#include <QPlainTextEdit>
#include <QTabWidget>

namespace qo {
namespace {

using test::showsTexts;
using test::spin;

class TextToolsScreenshotTest : public test::ScreenshotFixture<test::ScreenTest> {
protected:
    void picture(QWidget *screen, const QString &name, const QStringList &texts) {
        show(screen);
        host->resize(760, 1000);
        spin();
        EXPECT_TRUE(showsTexts(screen, texts));
        EXPECT_FALSE(test::saveScreenshot(host.get(), name).isEmpty());
    }
    test::FakeClock clock{DateTime::fromMillisecondsSinceEpoch(1'724'680'800'000, true)};
};

TEST_F(TextToolsScreenshotTest, Timestamps) {
    QO_RUN_UNDER_XVFB();
    picture(new TimestampConverterScreen(QStringLiteral("1724680800123"), clock), QStringLiteral("text_tools_timestamps"),
            {QStringLiteral("Read as: Unix milliseconds"), QStringLiteral("2024-08-26T14:00:00.123Z"), QStringLiteral("From now")});
}

TEST_F(TextToolsScreenshotTest, EncodersBothTabs) {
    QO_RUN_UNDER_XVFB();
    auto *screen = new EncodersScreen(QStringLiteral("https://example.org/a b?q=é"));
    picture(screen, QStringLiteral("text_tools_encoders_base64"), {QStringLiteral("Base64"), QStringLiteral("Result")});
    screen->tabs()->setCurrentIndex(1);
    screen->urlTab().direction->chip(QStringLiteral("decode"))->click();
    screen->urlTab().input->setPlainText(QStringLiteral("%C3"));
    spin();
    EXPECT_TRUE(showsTexts(screen, {QStringLiteral("That isn't valid percent-encoding.")}));
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("text_tools_encoders_url_error")).isEmpty());
}

TEST_F(TextToolsScreenshotTest, HashesWithAMatch) {
    QO_RUN_UNDER_XVFB();
    auto *screen = new HashToolScreen(*app, QStringLiteral("abc"), clock);
    screen->expectedInput()->setPlainText(
        QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  notes.txt"));
    picture(screen, QStringLiteral("text_tools_hashes"), {QStringLiteral("Matches (SHA-256)"), QStringLiteral("SHA-512")});
}

TEST_F(TextToolsScreenshotTest, ConverterYamlToTomlAndAnError) {
    QO_RUN_UNDER_XVFB();
    auto *screen = new FormatConverterScreen;
    screen->input()->setPlainText(QStringLiteral("server:\n  host: db.example.org\n  port: 5432\ntags: [a, b]\n"));
    screen->targetChips()->chip(QStringLiteral("toml"))->click();
    picture(screen, QStringLiteral("text_tools_converter"), {QStringLiteral("Detected: YAML"), QStringLiteral("Result · TOML")});
    screen->input()->setPlainText(QStringLiteral("- 1\n- 2\n"));
    spin();
    EXPECT_TRUE(showsTexts(screen, {QStringLiteral("A TOML document is a table")}));
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("text_tools_converter_error")).isEmpty());
}

TEST_F(TextToolsScreenshotTest, JwtExpiredAndUnsigned) {
    QO_RUN_UNDER_XVFB();
    const QString token = Encoders::toBase64Url(QStringLiteral("{\"alg\":\"none\",\"typ\":\"JWT\"}")) + QLatin1Char('.') +
                          Encoders::toBase64Url(QStringLiteral("{\"sub\":\"deploy\",\"iat\":1724600000,\"exp\":1724670000}")) +
                          QLatin1Char('.');
    picture(new JwtDecoderScreen(token, clock), QStringLiteral("text_tools_jwt"),
            {QStringLiteral("Expired"), QStringLiteral("This token carries no signature (alg: none): anyone could write the same one."),
             QStringLiteral("Claims")});
}

}  // namespace
}  // namespace qo
