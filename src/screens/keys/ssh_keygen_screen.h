#pragma once

// The SSH key generator tool: an optional comment, Generate, and the new Ed25519 key pair shown as
// its fingerprint, its public line and (on request) its private key, each with a copy button, plus
// installing the public line on a connected server. Nothing is stored: the pair lives in the screen
// and is gone when it closes.

#include "services/keys/ssh_keygen.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qo {

class AppState;

class SshKeygenScreen : public QWidget {
    Q_OBJECT
public:
    explicit SshKeygenScreen(AppState &app, QWidget *parent = nullptr);

    // Generates a new pair, dropping the one shown; completes when it is shown (or failed).
    QCoro::Task<void> generate();
    const std::optional<GeneratedSshKeyPair> &result() const { return m_result; }
    bool isGenerating() const { return m_generating; }
    bool isRevealed() const { return m_revealed; }
    QPushButton *generateButton() const { return m_generate; }

private:
    void rebuildResult();
    void copy(const QString &text, const QString &what);
    QWidget *copyCard(const QString &text, const QString &what, bool multiline, int maxLines, const char *name);

    AppState &m_app;
    QLineEdit *m_comment = nullptr;
    QPushButton *m_generate = nullptr;
    QWidget *m_resultBox = nullptr;
    QVBoxLayout *m_resultLayout = nullptr;
    bool m_generating = false;
    bool m_revealed = false;
    std::optional<GeneratedSshKeyPair> m_result;
};

}  // namespace qo
