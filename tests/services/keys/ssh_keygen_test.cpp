// The Ed25519 key pair in OpenSSH's formats: container layout, padding, line wrapping, comments.

#include "services/keys/ssh_keygen.h"

#include "services/keys/ssh_key_utils.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

namespace qo {
namespace {

// Reads a container back field by field; a short read fails the test.
struct Reader {
    QByteArray bytes;
    qsizetype pos = 0;
    quint32 u32() {
        EXPECT_LE(pos + 4, bytes.size());
        if (pos + 4 > bytes.size()) return 0;
        const quint32 v = qFromBigEndian<quint32>(bytes.constData() + pos);
        pos += 4;
        return v;
    }
    QByteArray str() {
        const quint32 n = u32();
        EXPECT_LE(pos + qsizetype(n), bytes.size());
        const QByteArray out = bytes.mid(pos, n);
        pos += n;
        return out;
    }
};

QByteArray containerOf(const QString &pem) {
    QStringList lines = pem.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----"));
    EXPECT_EQ(lines.last(), QString()) << "the text ends with LF";
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("-----END OPENSSH PRIVATE KEY-----"));
    const QStringList body = lines.mid(1, lines.size() - 3);
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (i + 1 < body.size()) {
            EXPECT_EQ(body[i].size(), 70) << "line " << i;
        } else {
            EXPECT_GT(body[i].size(), 0);
            EXPECT_LE(body[i].size(), 70);
        }
    }
    return QByteArray::fromBase64(body.join(QString()).toLatin1());
}

struct Decoded {
    QByteArray publicBlob;
    quint32 check1 = 0, check2 = 0;
    QByteArray publicKey, privateKey, comment, padding;
    qsizetype sectionSize = 0;
};

Decoded decode(const QString &pem) {
    Reader r{containerOf(pem)};
    Decoded d;
    EXPECT_EQ(r.bytes.left(15), QByteArray("openssh-key-v1\0", 15));
    r.pos = 15;
    EXPECT_EQ(r.str(), QByteArray("none"));
    EXPECT_EQ(r.str(), QByteArray("none"));
    EXPECT_EQ(r.str(), QByteArray());
    EXPECT_EQ(r.u32(), 1u);
    d.publicBlob = r.str();
    Reader s{r.str()};
    EXPECT_EQ(r.pos, r.bytes.size()) << "nothing after the private section";
    d.sectionSize = s.bytes.size();
    d.check1 = s.u32();
    d.check2 = s.u32();
    EXPECT_EQ(s.str(), QByteArray("ssh-ed25519"));
    d.publicKey = s.str();
    d.privateKey = s.str();
    d.comment = s.str();
    d.padding = s.bytes.mid(s.pos);
    return d;
}

TEST(SshKeygenTest, TheContainerHoldsOneKeyWithMatchingChecksAndCountingPadding) {
    const struct {
        const char *name;
        QString comment;
    } cases[] = {
        {"no comment", QString()},
        {"plain", QStringLiteral("me@laptop")},
        {"with blanks", QStringLiteral("work key 2026")},
        {"non-ASCII", QStringLiteral("clé ✓")},
    };
    for (const auto &c : cases) {
        const GeneratedSshKeyPair pair = test::runTask(SshKeygen::generateEd25519(c.comment));
        const Decoded d = decode(pair.privateKeyPem);
        EXPECT_EQ(d.publicBlob.size(), 51) << c.name;
        EXPECT_EQ(d.check1, d.check2) << c.name;
        EXPECT_EQ(d.publicKey.size(), 32) << c.name;
        EXPECT_EQ(d.privateKey.size(), 64) << c.name;
        EXPECT_EQ(d.privateKey.mid(32), d.publicKey) << c.name << ": seed then public key";
        EXPECT_EQ(d.publicBlob.mid(19), d.publicKey) << c.name;
        EXPECT_EQ(d.comment, c.comment.toUtf8()) << c.name << ": counted in UTF-8 bytes";
        EXPECT_EQ(d.sectionSize % 8, 0) << c.name;
        EXPECT_LT(d.padding.size(), 8) << c.name;
        for (qsizetype i = 0; i < d.padding.size(); ++i) EXPECT_EQ(int(d.padding[i]), i + 1) << c.name;

        const QString blobLine = QStringLiteral("ssh-ed25519 ") + QString::fromLatin1(d.publicBlob.toBase64());
        EXPECT_EQ(pair.publicKeyLine, c.comment.isEmpty() ? blobLine : blobLine + ' ' + c.comment) << c.name;
        EXPECT_EQ(pair.fingerprint, SshKeyUtils::sha256Fingerprint(d.publicBlob)) << c.name;
        EXPECT_EQ(pair.fingerprint.size(), 7 + 43) << c.name;
    }
}

TEST(SshKeygenTest, WithoutACommentTheSectionIs136BytesAndTheLineHasTwoWords) {
    const GeneratedSshKeyPair pair = test::runTask(SshKeygen::generateEd25519({}));
    const Decoded d = decode(pair.privateKeyPem);
    EXPECT_EQ(d.sectionSize, 136);
    EXPECT_EQ(d.padding, QByteArray("\1\2\3\4\5", 5));
    EXPECT_EQ(pair.publicKeyLine.split(QLatin1Char(' ')).size(), 2);
    EXPECT_FALSE(pair.publicKeyLine.endsWith(QLatin1Char(' ')));
    const GeneratedSshKeyPair spaced = test::runTask(SshKeygen::generateEd25519(QStringLiteral("a b")));
    EXPECT_EQ(spaced.publicKeyLine.split(QLatin1Char(' ')).size(), 4);
}

TEST(SshKeygenTest, FixedMaterialGivesFixedTextsAndEveryCallANewKey) {
    const QByteArray seed(32, '\x01');
    const QByteArray pub(32, '\x02');
    const GeneratedSshKeyPair a = SshKeygen::encodeEd25519(seed, pub, QStringLiteral("c"), 0x01020304);
    EXPECT_EQ(a.privateKeyPem, SshKeygen::encodeEd25519(seed, pub, QStringLiteral("c"), 0x01020304).privateKeyPem);
    EXPECT_EQ(decode(a.privateKeyPem).check1, 0x01020304u);

    const GeneratedSshKeyPair x = test::runTask(SshKeygen::generateEd25519({}));
    const GeneratedSshKeyPair y = test::runTask(SshKeygen::generateEd25519({}));
    EXPECT_NE(x.publicKeyLine, y.publicKeyLine);
    EXPECT_NE(decode(x.privateKeyPem).privateKey, decode(y.privateKeyPem).privateKey);
}

TEST(SshKeygenTest, KeyMaterialOfTheWrongSizeFailsWithItsSizes) {
    try {
        SshKeygen::encodeEd25519(QByteArray(31, 'a'), QByteArray(32, 'b'), {}, 1);
        FAIL() << "no error";
    } catch (const SshKeygenError &error) {
        EXPECT_STREQ(error.what(), "Ed25519 keypair has unexpected size: private=31, public=32");
    }
    EXPECT_THROW(SshKeygen::encodeEd25519(QByteArray(32, 'a'), QByteArray(33, 'b'), {}, 1), SshKeygenError);
}

}  // namespace
}  // namespace qo
