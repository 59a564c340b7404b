#include "platform/os/os_authentication.h"

#include "core/log.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroprocess.h>
#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QThreadPool>

#include <security/pam_appl.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace qo {

namespace {

// Answers every prompt for a secret with the password; informational messages get no answer.
int conversation(int count, const pam_message **messages, pam_response **responses, void *data) {
    if (count <= 0 || !messages || !responses) return PAM_CONV_ERR;
    const auto *password = static_cast<const QByteArray *>(data);
    auto *answers = static_cast<pam_response *>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!answers) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
        case PAM_PROMPT_ECHO_ON:
            answers[i].resp = ::strdup(password->constData());
            if (!answers[i].resp) {
                for (int j = 0; j < i; ++j) std::free(answers[j].resp);
                std::free(answers);
                return PAM_BUF_ERR;
            }
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            break;
        default:
            for (int j = 0; j < i; ++j) std::free(answers[j].resp);
            std::free(answers);
            return PAM_CONV_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

void wipe(QByteArray &bytes) {
    if (!bytes.isEmpty()) std::memset(bytes.data(), 0, static_cast<size_t>(bytes.size()));
    bytes.clear();
}

}  // namespace

QString currentUserName() {
    // getpwuid_r: the PAM worker may look users up at the same time.
    passwd entry{};
    passwd *found = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return QString::fromLocal8Bit(found->pw_name);
}

int checkPamPassword(const QString &service, const QString &user, const QString &password) {
    // PAM would take an empty password as a match for an account without one; the flag below says
    // so too, but an empty text never even reaches it.
    if (password.isEmpty() || user.isEmpty()) return PAM_AUTH_ERR;
    QByteArray secret = password.toUtf8();
    if (secret.contains('\0')) {
        wipe(secret);
        return PAM_AUTH_ERR;
    }
    const QByteArray serviceName = service.toUtf8();
    const QByteArray userName = user.toLocal8Bit();
    const pam_conv conv{conversation, &secret};
    pam_handle_t *handle = nullptr;
    int rc = ::pam_start(serviceName.constData(), userName.constData(), &conv, &handle);
    if (rc != PAM_SUCCESS) {
        wipe(secret);
        return rc;
    }
    rc = ::pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (rc == PAM_SUCCESS) rc = ::pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    ::pam_end(handle, rc);
    wipe(secret);
    return rc;
}

CredentialStatus parsePasswdStatus(const QByteArray &output, const QString &user) {
    const QList<QByteArray> fields = output.trimmed().split(' ');
    if (fields.size() < 2 || QString::fromLocal8Bit(fields[0]) != user) return CredentialStatus::unknown;
    const QByteArray &state = fields[1];
    if (state == "P" || state == "PS") return CredentialStatus::available;
    if (state == "NP" || state == "L" || state == "LK") return CredentialStatus::none;
    return CredentialStatus::unknown;
}

PamAuthentication::PamAuthentication(QString service, QString user)
    : m_service(std::move(service)), m_user(std::move(user)) {}

QCoro::Task<CredentialStatus> PamAuthentication::credentialStatus() {
    if (m_user.isEmpty()) co_return CredentialStatus::unknown;
    QProcess process;
    process.setProgram(QStringLiteral("/usr/bin/passwd"));
    // The user name goes as its own argument; no shell is involved.
    process.setArguments({QStringLiteral("-S"), m_user});
    process.setStandardInputFile(QProcess::nullDevice());
    auto running = qCoro(process);
    const bool started = co_await running.start();
    if (!started) {
        debugLog(QStringLiteral("lock"), QStringLiteral("passwd -S could not start: %1").arg(process.errorString()));
        co_return CredentialStatus::unknown;
    }
    co_await running.waitForFinished(10000);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        co_return CredentialStatus::unknown;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) co_return CredentialStatus::unknown;
    co_return parsePasswdStatus(process.readAllStandardOutput(), m_user);
}

QCoro::Task<int> PamAuthentication::check(QString secret) {
    auto promise = std::make_shared<QPromise<int>>();
    QFuture<int> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, service = m_service, user = m_user, secret]() mutable {
        const int rc = checkPamPassword(service, user, secret);
        secret.fill(QChar(u'\0'));
        promise->addResult(rc);
        promise->finish();
    });
    secret.fill(QChar(u'\0'));
    co_return co_await future;
}

QCoro::Task<bool> PamAuthentication::authenticate(QString /*reason*/, QString secret) {
    const int rc = co_await check(std::move(secret));
    if (rc != PAM_SUCCESS) debugLog(QStringLiteral("lock"), QStringLiteral("PAM answered %1").arg(rc));
    co_return rc == PAM_SUCCESS;
}

}  // namespace qo
