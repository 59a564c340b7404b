// Changing the nine permission bits over SFTP keeps set-user-id, set-group-id and sticky bits.

#include "utils/files/chmod_calculator.h"

#include "support/sftp_remote_fixture.h"

using namespace qo;
using namespace qo::test;

namespace {
class SftpPermissionsTest : public SftpRemoteTest {};
}  // namespace

TEST_F(SftpPermissionsTest, WritingTheNineBitsBackKeepsTheSpecialBits) {
    remote(QStringLiteral("touch prog && chmod 4755 prog && mkdir shared && chmod 3775 shared"));
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"prog", "750", "4750"},
        {"shared", "770", "3770"},
    };
    for (const auto &[name, octal, expected] : cases) {
        const QString path = remotePath(QString::fromUtf8(name));
        const SftpAttributes before = runTask(sftp->stat(path));
        const ChmodPermissions shown = ChmodPermissions::fromMode(before.permissions.value_or(0));
        const ChmodPermissions chosen = ChmodPermissions::fromOctal(QString::fromUtf8(octal));
        EXPECT_NE(shown, chosen);
        runTask(sftp->chmod(path, chosen.withPermissions(before.permissions)));
        EXPECT_EQ(remote(QStringLiteral("stat -c %a ") + path).trimmed(), QByteArray(expected)) << name;
    }
}
