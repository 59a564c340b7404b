#pragma once

// The operating system's own user authentication as the app lock uses it: whether the current user
// has a credential the system can check, and checking what the user typed against it. On Linux the
// credential is the user's login password, checked through PAM in the program's own lock screen.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>

namespace qo {

// What the system can say about the current user's credential. Only `none` means that the user can
// never be verified; `unknown` (the question itself failed) must not be read as `none`.
enum class CredentialStatus { available, none, unknown };

class OsAuthentication {
public:
    virtual ~OsAuthentication() = default;
    // Whether the current user has a credential the system can verify.
    virtual QCoro::Task<CredentialStatus> credentialStatus() = 0;
    // Checks the typed secret for the current user. `reason` is what a system prompt would show;
    // false for a wrong secret and for any failure of the system interface.
    virtual QCoro::Task<bool> authenticate(QString reason, QString secret) = 0;
};

// The PAM service name the lock checks with. Without a file of that name in /etc/pam.d, PAM uses its
// "other" service (on Debian: the system password).
inline constexpr const char *kLockPamService = "quillorbit-lock";

// The name of the user who owns this process (not $USER, which anyone can set).
QString currentUserName();

// One PAM authentication plus account check, run on the calling thread (a wrong password blocks for
// about two seconds). Answers PAM's return code; PAM_SUCCESS (0) only for the right password of an
// account that may log in. An empty password is never taken as a match.
int checkPamPassword(const QString &service, const QString &user, const QString &password);

// Reads `passwd -S <user>`: "P" is a usable password; "NP" (none) and "L" (locked) mean the password
// can never be checked; anything else is unknown.
CredentialStatus parsePasswdStatus(const QByteArray &output, const QString &user);

// The Linux implementation: PAM for the check, `passwd -S` for the credential question.
class PamAuthentication : public OsAuthentication {
public:
    explicit PamAuthentication(QString service = QString::fromLatin1(kLockPamService), QString user = currentUserName());

    QCoro::Task<CredentialStatus> credentialStatus() override;
    QCoro::Task<bool> authenticate(QString reason, QString secret) override;

    // The PAM call runs on a worker thread; this resolves with its return code on the caller's thread.
    QCoro::Task<int> check(QString secret);

private:
    QString m_service;
    QString m_user;
};

}  // namespace qo
