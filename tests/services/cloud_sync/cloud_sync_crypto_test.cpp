// The encrypted blob, the key derivation and the passphrase verifiers, with the primitives checked
// against published test vectors.
#include "services/cloud_sync/cloud_sync_crypto.h"

#include "support/run_task.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

struct Pbkdf2Vector {
    const char *password;
    const char *salt;
    int iterations;
    const char *derived;
};

TEST(CloudSyncCryptoTest, Pbkdf2MatchesPublishedVectors) {
    const Pbkdf2Vector vectors[] = {
        {"password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"password", "salt", 4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        // RFC 7914, section 11.
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    for (const Pbkdf2Vector &v : vectors) {
        const QByteArray expected = hex(v.derived);
        EXPECT_EQ(CloudSyncCrypto::pbkdf2Sha256(v.password, v.salt, v.iterations, static_cast<int>(expected.size())),
                  expected)
            << v.password << " / " << v.iterations;
    }
}

struct GcmVector {
    const char *key;
    const char *nonce;
    const char *plain;
    const char *cipher;
    const char *tag;
};

TEST(CloudSyncCryptoTest, AesGcmMatchesPublishedVectors) {
    // The AES-256 cases without associated data of the published GCM test vectors (McGrew and Viega, cases 13 to 15).
    const GcmVector vectors[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
         "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
         "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
         "b094dac5d93471bdec1a502270e3cc6c"},
    };
    for (const GcmVector &v : vectors) {
        const QByteArray sealed = CloudSyncCrypto::aesGcmSeal(hex(v.key), hex(v.nonce), hex(v.plain));
        EXPECT_EQ(sealed.toHex(), QByteArray(v.cipher) + v.tag);
        EXPECT_EQ(CloudSyncCrypto::aesGcmOpen(hex(v.key), hex(v.nonce), hex(v.cipher), hex(v.tag)), hex(v.plain));
    }
}

class BlobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_key = runTask(CloudSyncCrypto::deriveKey(u"correct horse"_s)); }
    static QByteArray s_key;
};
QByteArray BlobTest::s_key;

TEST_F(BlobTest, KeyDerivationIsPbkdf2WithTheFixedSaltAndTheExactPassphrase) {
    EXPECT_EQ(CloudSyncCrypto::kSalt.size(), 24);
    EXPECT_EQ(s_key, CloudSyncCrypto::pbkdf2Sha256("correct horse", CloudSyncCrypto::kSalt, 200000, 32));
    // A trailing blank is part of the passphrase.
    EXPECT_NE(runTask(CloudSyncCrypto::deriveKey(u"correct horse "_s)), s_key);
}

TEST_F(BlobTest, SealsIntoTheDocumentedLayoutAndOpensAgain) {
    const QByteArray plain = "{\"version\":2}";
    const QByteArray blob = runTask(CloudSyncCrypto::encrypt(plain, s_key));
    ASSERT_EQ(blob.size(), 29 + plain.size());
    EXPECT_EQ(blob.at(0), 1);
    EXPECT_EQ(CloudSyncCrypto::aesGcmOpen(s_key, blob.mid(1, 12), blob.mid(13, plain.size()), blob.right(16)), plain);
    EXPECT_EQ(runTask(CloudSyncCrypto::decrypt(blob, s_key)), plain);

    // Two encryptions of one text differ (fresh nonce) and both open.
    const QByteArray again = runTask(CloudSyncCrypto::encrypt(plain, s_key));
    EXPECT_NE(again, blob);
    EXPECT_NE(again.mid(1, 12), blob.mid(1, 12));
    EXPECT_EQ(runTask(CloudSyncCrypto::decrypt(again, s_key)), plain);
}

TEST_F(BlobTest, TheSmallestBlobHoldsNothingAndOneByteLessIsRefused) {
    const QByteArray empty = runTask(CloudSyncCrypto::encrypt({}, s_key));
    ASSERT_EQ(empty.size(), 29);
    EXPECT_TRUE(runTask(CloudSyncCrypto::decrypt(empty, s_key)).isEmpty());

    try {
        runTask(CloudSyncCrypto::decrypt(empty.left(28), s_key));
        FAIL() << "a 28-byte blob was accepted";
    } catch (const BlobFormatError &e) {
        EXPECT_EQ(e.message(), u"Cloud sync blob is too short to be valid."_s);
    }
}

TEST_F(BlobTest, AnUnknownVersionByteIsRefusedBeforeDecrypting) {
    QByteArray blob = runTask(CloudSyncCrypto::encrypt("data", s_key));
    for (const auto &[version, text] : {std::pair{char(2), "2"}, std::pair{char(0), "0"}, std::pair{char(0xff), "255"}}) {
        blob[0] = version;
        try {
            // Even under a wrong key: the version is looked at first.
            runTask(CloudSyncCrypto::decrypt(blob, QByteArray(32, 'x')));
            FAIL() << "version " << text << " was accepted";
        } catch (const BlobFormatError &e) {
            EXPECT_EQ(e.message(), u"Unsupported cloud sync blob format version: "_s + QLatin1String(text));
        }
    }
}

TEST_F(BlobTest, EverySingleFlippedBitAfterTheVersionByteIsAPassphraseMismatch) {
    const QByteArray blob = runTask(CloudSyncCrypto::encrypt("secret data set", s_key));
    int refused = 0;
    for (qsizetype byte = 1; byte < blob.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray damaged = blob;
            damaged[byte] = static_cast<char>(damaged[byte] ^ (1 << bit));
            try {
                runTask(CloudSyncCrypto::decrypt(damaged, s_key));
                ADD_FAILURE() << "bit " << bit << " of byte " << byte << " went unnoticed";
            } catch (const PassphraseMismatchException &e) {
                EXPECT_STREQ(e.what(), "PassphraseMismatchException: cannot decrypt — wrong passphrase or corrupted blob.");
                ++refused;
            }
        }
    }
    EXPECT_EQ(refused, (blob.size() - 1) * 8);
}

TEST_F(BlobTest, AWrongPassphraseIsAMismatch) {
    const QByteArray blob = runTask(CloudSyncCrypto::encrypt("data", s_key));
    const QByteArray other = runTask(CloudSyncCrypto::deriveKey(u"wrong horse"_s));
    EXPECT_THROW(runTask(CloudSyncCrypto::decrypt(blob, other)), PassphraseMismatchException);
}

TEST(CloudSyncCryptoTest, ANewPassphraseNeedsEightCodeUnitsAndTheSameRepetition) {
    using P = PassphraseProblem;
    const struct {
        QString passphrase;
        QString repeated;
        std::optional<P> expected;
    } cases[] = {
        {u"1234567"_s, u"1234567"_s, P::tooShort},
        {u"1234567"_s, u"other"_s, P::tooShort},
        {u"12345678"_s, u"12345678"_s, std::nullopt},
        {u"12345678"_s, u"12345679"_s, P::mismatch},
        // Taken as typed: no trimming on either side.
        {u"12345678 "_s, u"12345678"_s, P::mismatch},
        {u"       "_s, u"       "_s, P::tooShort},
        {u"        "_s, u"        "_s, std::nullopt},
        // Counted in UTF-16 code units: four emoji are eight.
        {u"😀😀😀😀"_s, u"😀😀😀😀"_s, std::nullopt},
        {u"äöüßäöü"_s, u"äöüßäöü"_s, P::tooShort},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CloudSyncCrypto::checkNewPassphrase(c.passphrase, c.repeated), c.expected) << c.passphrase.toStdString();
    }
}

TEST(CloudSyncCryptoTest, LegacyHashIsSha256OfPassphraseAndSaltInLowerHex) {
    const QString hash = CloudSyncCrypto::hashPassphrase(u"pässphrase"_s);
    EXPECT_EQ(hash, QString::fromLatin1(
                        QCryptographicHash::hash(u"pässphrase"_s.toUtf8() + CloudSyncCrypto::kSalt,
                                                 QCryptographicHash::Sha256)
                            .toHex()));
    EXPECT_EQ(hash.size(), 64);
    EXPECT_EQ(hash, hash.toLower());
    EXPECT_EQ(CloudSyncCrypto::hashPassphrase(u"pässphrase"_s), hash);
}

TEST(CloudSyncCryptoTest, VerifiersAreSlowSaltedAndVersionedAndTheOldHashStillMatches) {
    using Match = CloudSyncCrypto::VerifierMatch;
    const QString one = runTask(CloudSyncCrypto::makeVerifier(u"sync passphrase"_s));
    const QString two = runTask(CloudSyncCrypto::makeVerifier(u"sync passphrase"_s));
    const QStringList parts = one.split(u'$');
    ASSERT_EQ(parts.size(), 5);
    EXPECT_EQ(parts[0], u"v2"_s);
    EXPECT_EQ(parts[1], u"pbkdf2-sha256"_s);
    EXPECT_EQ(parts[2], u"200000"_s);
    EXPECT_EQ(parts[4], QString::fromLatin1(CloudSyncCrypto::pbkdf2Sha256("sync passphrase",
                                                                          QByteArray::fromHex(parts[3].toLatin1()),
                                                                          200000, 32)
                                                .toHex()));
    // A random salt of its own for every verifier.
    EXPECT_NE(one.split(u'$')[3], two.split(u'$')[3]);

    const struct {
        QString passphrase;
        QString stored;
        Match expected;
    } cases[] = {
        {u"sync passphrase"_s, one, Match::match},
        {u"sync passphrase "_s, one, Match::mismatch},
        {u"sync passphrase"_s, CloudSyncCrypto::hashPassphrase(u"sync passphrase"_s), Match::legacyMatch},
        {u"other passphrase"_s, CloudSyncCrypto::hashPassphrase(u"sync passphrase"_s), Match::mismatch},
        {u"sync passphrase"_s, u"v3$pbkdf2-sha256$200000$00$00"_s, Match::mismatch},
        {u"sync passphrase"_s, u"v2$pbkdf2-sha256$0$00$00"_s, Match::mismatch},
        {u"sync passphrase"_s, u""_s, Match::mismatch},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(runTask(CloudSyncCrypto::checkVerifier(c.passphrase, c.stored)), c.expected)
            << c.passphrase.toStdString() << " against " << c.stored.toStdString();
    }
}

}  // namespace
}  // namespace qo::test
