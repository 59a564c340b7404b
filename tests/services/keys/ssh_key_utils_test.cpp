// Reading what the key store keeps beside a pasted private key: cleaning the text, telling usable
// keys apart, and the label, public line and fingerprint from the key or the container's clear part.

#include "services/keys/ssh_key_utils.h"

#include "services/keys/ssh_keygen.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace qo {
namespace {

QByteArray u32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray str(const QByteArray &bytes) { return u32(quint32(bytes.size())) + bytes; }

// An OpenSSH private key file around the given container bytes.
QString armour(const QByteArray &container) {
    QString text = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    const QByteArray base64 = container.toBase64();
    for (qsizetype at = 0; at < base64.size(); at += 70) text += QString::fromLatin1(base64.mid(at, 70)) + '\n';
    return text + QStringLiteral("-----END OPENSSH PRIVATE KEY-----\n");
}

// A container whose private section is opaque (as in an encrypted key): magic, cipher, KDF, KDF
// options, key count, the public blobs and the section.
QByteArray container(quint32 count, const QList<QByteArray> &blobs, const QByteArray &cipher = "aes256-ctr") {
    QByteArray out = QByteArray("openssh-key-v1\0", 15) + str(cipher) + str("bcrypt") + str(str("saltsaltsaltsalt") + u32(16)) +
                     u32(count);
    for (const QByteArray &blob : blobs) out += str(blob);
    return out + str(QByteArray(64, 'x'));
}

const QByteArray kEdBlob = str("ssh-ed25519") + str(QByteArray(32, '\x07'));

TEST(SshKeyUtilsTest, NormalizePemDropsTheMarkUnifiesLineEndsAndTrims) {
    const QString clean = QStringLiteral("-----BEGIN X-----\nAAAA\nBBBB\n-----END X-----");
    const struct {
        const char *name;
        QString input;
        QString expected;
    } cases[] = {
        {"clean", clean, clean},
        {"byte-order mark and CR LF",
         QChar(0xFEFF) + QStringLiteral("-----BEGIN X-----\r\nAAAA\r\nBBBB\r\n-----END X-----\r\n"), clean},
        {"lone CR", QStringLiteral("-----BEGIN X-----\rAAAA\rBBBB\r-----END X-----"), clean},
        {"blank lines and blanks around", QStringLiteral("\n\n  \t") + clean + QStringLiteral(" \n\n"), clean},
        {"only the first mark goes", QString(2, QChar(0xFEFF)) + QStringLiteral("x"), QString(QChar(0xFEFF)) + "x"},
        {"empty", QString(), QString()},
        {"white space only", QStringLiteral(" \r\n\t\r "), QString()},
    };
    for (const auto &c : cases) EXPECT_EQ(SshKeyUtils::normalizePem(c.input), c.expected) << c.name;
}

TEST(SshKeyUtilsTest, ShortTypeLabelMapsKnownFamiliesAndKeepsOthers) {
    const struct {
        const char *name;
        const char *label;
    } cases[] = {
        {"ssh-ed25519", "ed25519"},
        {"ssh-ed25519-cert-v01@openssh.com", "ed25519"},
        {"ssh-rsa", "rsa"},
        {"rsa-sha2-256", "rsa"},
        {"rsa-sha2-512", "rsa"},
        {"ecdsa-sha2-nistp256", "ecdsa"},
        {"ecdsa-sha2-nistp384", "ecdsa"},
        {"ssh-dss", "ssh-dss"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SshKeyUtils::shortTypeLabel(QString::fromLatin1(c.name)), QString::fromLatin1(c.label)) << c.name;
    }
}

TEST(SshKeyUtilsTest, ReadBlobAlgorithmNeedsANameThatFits) {
    const struct {
        const char *name;
        QByteArray blob;
        std::optional<QString> algorithm;
    } cases[] = {
        {"empty", {}, std::nullopt},
        {"three bytes", QByteArray("\0\0\0", 3), std::nullopt},
        {"zero length", QByteArray(4, '\0'), std::nullopt},
        {"exact", str("ssh-rsa"), QStringLiteral("ssh-rsa")},
        {"with more after it", kEdBlob, QStringLiteral("ssh-ed25519")},
        {"one byte short", u32(8) + "ssh-rsa", std::nullopt},
        {"huge length", u32(0xFFFFFFFFu) + "ssh-rsa", std::nullopt},
        {"malformed UTF-8 is replaced", str("a\xff"), QStringLiteral("a") + QChar(0xFFFD)},
    };
    for (const auto &c : cases) EXPECT_EQ(SshKeyUtils::readBlobAlgorithm(c.blob), c.algorithm) << c.name;
}

TEST(SshKeyUtilsTest, Sha256FingerprintIsUnpaddedBase64OfTheDigest) {
    EXPECT_EQ(SshKeyUtils::sha256Fingerprint({}), QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"));
    EXPECT_EQ(SshKeyUtils::sha256Fingerprint(kEdBlob).size(), 7 + 43);
}

TEST(SshKeyUtilsTest, AGeneratedEd25519KeyIsValidAndReadsBackWithTheSameLineAndFingerprint) {
    const GeneratedSshKeyPair pair = test::runTask(SshKeygen::generateEd25519(QStringLiteral("me@laptop")));
    EXPECT_TRUE(SshKeyUtils::isValidPem(pair.privateKeyPem));
    const ParsedSshKey parsed = SshKeyUtils::parsePem(pair.privateKeyPem);
    EXPECT_EQ(parsed.typeLabel, QStringLiteral("ed25519"));
    ASSERT_TRUE(parsed.publicKeyLine);
    EXPECT_TRUE(parsed.publicKeyLine->startsWith(QStringLiteral("ssh-ed25519 ")));
    EXPECT_EQ(*parsed.publicKeyLine, pair.publicKeyLine.section(QLatin1Char(' '), 0, 1)) << "no comment";
    EXPECT_EQ(parsed.fingerprint, pair.fingerprint);
    // The clear header tells the same.
    EXPECT_EQ(SshKeyUtils::parseOpenSshPublicBlob(pair.privateKeyPem), parsed);
}

// The generated key with one byte of its second check integer changed: an unencrypted container
// that was damaged, which no login could use.
QString withBrokenCheck(const QString &pem) {
    QString body = pem;
    body.remove(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----"));
    body.remove(QStringLiteral("-----END OPENSSH PRIVATE KEY-----"));
    QByteArray bytes = QByteArray::fromBase64(body.simplified().remove(' ').toLatin1());
    // magic 15, "none" 8, "none" 8, options 4, count 4, public blob 4 + 51, section length 4, check 4
    bytes[105] = char(bytes[105] ^ 0x01);
    return armour(bytes);
}

TEST(SshKeyUtilsTest, TextsThatAreNoPrivateKeyAreRejected) {
    const GeneratedSshKeyPair pair = test::runTask(SshKeygen::generateEd25519({}));
    ASSERT_TRUE(SshKeyUtils::isValidPem(armour(QByteArray::fromBase64(
        pair.privateKeyPem.section('\n', 1, -3).remove('\n').toLatin1()))))
        << "the re-armoured key itself is fine";
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"empty", QString()},
        {"white space normalised", SshKeyUtils::normalizePem(QStringLiteral(" \r\n "))},
        {"a public key line", pair.publicKeyLine},
        {"armour without body", QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n-----END OPENSSH PRIVATE KEY-----")},
        {"truncated key", pair.privateKeyPem.left(120) + QStringLiteral("\n-----END OPENSSH PRIVATE KEY-----\n")},
        {"check integers differ", withBrokenCheck(pair.privateKeyPem)},
        {"an RSA armour of garbage", QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----")},
    };
    for (const auto &c : cases) EXPECT_FALSE(SshKeyUtils::isValidPem(c.text)) << c.name;
}

TEST(SshKeyUtilsTest, AnEncryptedContainerIsValidAndItsClearPartGivesLineAndFingerprint) {
    const QString text = armour(container(1, {kEdBlob}));
    EXPECT_TRUE(SshKeyUtils::isValidPem(text)) << "its passphrase is asked for when a session uses it";
    const ParsedSshKey parsed = SshKeyUtils::parsePem(text);
    EXPECT_EQ(parsed, (ParsedSshKey{QStringLiteral("ed25519"),
                                    QStringLiteral("ssh-ed25519 ") + QString::fromLatin1(kEdBlob.toBase64()),
                                    SshKeyUtils::sha256Fingerprint(kEdBlob)}));
}

TEST(SshKeyUtilsTest, TheClearHeaderReaderGivesNothingForBrokenContainers) {
    const QString magicOnly = armour(QByteArray("openssh-key-v1\0", 15));
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"no markers", QString::fromLatin1(container(1, {kEdBlob}).toBase64())},
        {"end marker before begin",
         QStringLiteral("-----END OPENSSH PRIVATE KEY-----\n") + armour(container(1, {kEdBlob})).section('\n', 0, 0)},
        {"bad Base64", QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nAA*A\n-----END OPENSSH PRIVATE KEY-----")},
        {"wrong magic", armour(QByteArray("openssh-key-v2\0", 15) + container(1, {kEdBlob}).mid(15))},
        {"fewer than 15 bytes", armour("openssh-key-v1")},
        {"nothing after the magic", magicOnly},
        {"key count 0", armour(container(0, {kEdBlob}))},
        {"blob name length 0", armour(container(1, {u32(0) + QByteArray(32, 'k')}))},
        {"blob runs past the end", armour(container(1, {}).chopped(68) + u32(500) + "ssh")},
    };
    for (const auto &c : cases) EXPECT_FALSE(SshKeyUtils::parseOpenSshPublicBlob(c.text)) << c.name;
}

TEST(SshKeyUtilsTest, WithoutAReadableHeaderTheLabelComesFromCapitalWordsElseRsa) {
    const struct {
        const char *name;
        QString text;
        const char *label;
    } cases[] = {
        {"ED25519 anywhere", QStringLiteral("-----BEGIN PRIVATE KEY-----\nED25519\n-----END PRIVATE KEY-----"), "ed25519"},
        {"ECDSA anywhere", QStringLiteral("ECDSA junk"), "ecdsa"},
        {"both: ED25519 first", QStringLiteral("ECDSA ED25519"), "ed25519"},
        {"lower case does not count", QStringLiteral("ed25519 ecdsa"), "rsa"},
        {"nothing", QStringLiteral("garbage"), "rsa"},
        {"broken container", armour(container(0, {kEdBlob})) + QStringLiteral("ECDSA"), "ecdsa"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SshKeyUtils::parsePem(c.text), (ParsedSshKey{QString::fromLatin1(c.label), std::nullopt, std::nullopt}))
            << c.name;
    }
}

}  // namespace
}  // namespace qo
