#pragma once

// Certificates made by a test with OpenSSL: a test CA, leaves signed by it or by themselves, with
// exact validity bounds, written as PEM for servers (openssl s_server, the HTTP test server) and
// read back by the client side of the test. Link OpenSSL::Crypto.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>
#include <stdexcept>

namespace qo::test {

struct TestCert {
    QByteArray certPem;
    QByteArray keyPem;
};

struct TestCertSpec {
    QString commonName = QStringLiteral("localhost");
    QStringList dnsNames = {QStringLiteral("localhost")};
    std::time_t notBefore = 0;
    std::time_t notAfter = 0;
    bool isCa = false;
    // The signer; none: self-signed.
    const TestCert *issuer = nullptr;
    long serial = 1;
};

namespace detail {

inline QByteArray bioBytes(BIO *bio) {
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, qsizetype(n));
    BIO_free(bio);
    return out;
}

inline void addExtension(X509 *cert, X509 *issuer, int nid, const QByteArray &value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
    if (!ext) throw std::runtime_error("test certificate: bad extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace detail

inline TestCert makeTestCert(const TestCertSpec &spec) {
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("test certificate: no key");
    X509 *cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), spec.serial);
    ASN1_TIME_set(X509_getm_notBefore(cert), spec.notBefore);
    ASN1_TIME_set(X509_getm_notAfter(cert), spec.notAfter);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Quillorbit Tests"),
                               -1, -1, 0);
    const QByteArray cn = spec.commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()), -1,
                               -1, 0);

    X509 *issuerCert = nullptr;
    EVP_PKEY *issuerKey = nullptr;
    if (spec.issuer) {
        BIO *cb = BIO_new_mem_buf(spec.issuer->certPem.constData(), int(spec.issuer->certPem.size()));
        issuerCert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
        BIO_free(cb);
        BIO *kb = BIO_new_mem_buf(spec.issuer->keyPem.constData(), int(spec.issuer->keyPem.size()));
        issuerKey = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
        BIO_free(kb);
        X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    } else {
        X509_set_issuer_name(cert, name);
    }
    X509 *signerCert = issuerCert ? issuerCert : cert;
    detail::addExtension(cert, signerCert, NID_basic_constraints, spec.isCa ? "critical,CA:TRUE" : "CA:FALSE");
    if (spec.isCa) detail::addExtension(cert, signerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    if (!spec.dnsNames.isEmpty() && !spec.isCa) {
        QStringList alt;
        for (const QString &dns : spec.dnsNames) alt.append(QStringLiteral("DNS:") + dns);
        detail::addExtension(cert, signerCert, NID_subject_alt_name, alt.join(u',').toUtf8());
    }
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());

    TestCert out;
    BIO *cbio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(cbio, cert);
    out.certPem = detail::bioBytes(cbio);
    BIO *kbio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(kbio, key, nullptr, nullptr, 0, nullptr, nullptr);
    out.keyPem = detail::bioBytes(kbio);

    X509_free(cert);
    EVP_PKEY_free(key);
    if (issuerCert) X509_free(issuerCert);
    if (issuerKey) EVP_PKEY_free(issuerKey);
    return out;
}

}  // namespace qo::test
