// Duplicating a saved connection from the main window's list: a new record under a new id with the
// original's way in, its password included, saved through the application state.
#include "screens/home/home_helpers.h"

#include "services/app/app_state_fixture.h"
#include "l10n/locale_controller.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace qo {
namespace {

class DuplicateConnectionTest : public test::AppStateTest {};

TEST_F(DuplicateConnectionTest, TheCopyKeepsTheStoredPasswordButNotFleetOrWireGuard) {
    AppState &app = makeApp();
    SSHConnection web = test::makeConnection(QStringLiteral("web-id"), QStringLiteral("web"));
    web.password = QStringLiteral("s3cret");
    web.httpProxyHost = QStringLiteral("proxy.example.com");
    web.httpProxyPort = 3128;
    web.httpProxyPassword = QStringLiteral("proxy-pass");
    web.inFleet = true;
    web.wireguardProfileId = QStringLiteral("wg-1");
    web.group = QStringLiteral("prod");
    test::runTask(app.saveConnection(web));
    // As the list holds it: read back from storage, secrets only in the secret store.
    const SSHConnection listed = *std::find_if(app.connections().cbegin(), app.connections().cend(),
                                               [](const SSHConnection &c) { return c.id == QStringLiteral("web-id"); });
    ASSERT_EQ(listed.password, std::nullopt);

    LocaleController locale;
    locale.setSettingsCode(QStringLiteral("en"));
    locale.install();
    const SSHConnection copy =
        test::runTask(duplicateConnection(app, listed, AppLocalizations::of()->connectionCopyName(listed.name)));
    EXPECT_NE(copy.id, QStringLiteral("web-id"));
    EXPECT_EQ(QUuid::fromString(copy.id).version(), QUuid::Random);
    EXPECT_EQ(copy.name, QStringLiteral("web (copy)"));
    EXPECT_FALSE(copy.inFleet);
    EXPECT_EQ(copy.wireguardProfileId, std::nullopt);
    EXPECT_EQ(copy.group, QStringLiteral("prod"));
    EXPECT_EQ(test::runTask(app.storage().readConnectionPassword(copy.id)), QStringLiteral("s3cret"));
    EXPECT_EQ(test::runTask(app.storage().readConnectionProxyPassword(copy.id)), QStringLiteral("proxy-pass"));
    // Saved beside the original, which is left as it was.
    QStringList names;
    for (const SSHConnection &c : app.connections()) names << c.name;
    EXPECT_TRUE(names.contains(QStringLiteral("web")));
    EXPECT_TRUE(names.contains(QStringLiteral("web (copy)")));
    EXPECT_EQ(test::runTask(app.storage().readConnectionPassword(QStringLiteral("web-id"))), QStringLiteral("s3cret"));
}

TEST_F(DuplicateConnectionTest, APasswordHeldInMemoryIsTheOneCopied) {
    AppState &app = makeApp();
    SSHConnection web = test::makeConnection(QStringLiteral("w"), QStringLiteral("web"));
    web.password = QStringLiteral("stored");
    test::runTask(app.saveConnection(web));
    web.password = QStringLiteral("typed just now");
    const SSHConnection copy = test::runTask(duplicateConnection(app, web, QStringLiteral("web (copy)")));
    EXPECT_EQ(test::runTask(app.storage().readConnectionPassword(copy.id)), QStringLiteral("typed just now"));
}

}  // namespace
}  // namespace qo
