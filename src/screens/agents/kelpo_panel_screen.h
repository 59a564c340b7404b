#pragma once

// KelpoPanelScreen shows and drives the agent tool (`kelpo`) of one SSH session as a full page:
// the tool's workspaces as chips (with "New workspace"), a band when the tool speaks another
// protocol version, a band with the last failed action, a badge while an agent waits for the user,
// and the agent list. A row opens the agent's sheet: answer it, send it keys, start another agent,
// watch its pane live, or stop it.
//
// It loads a snapshot at once and then polls the agent list every 4 s (a poll still running makes
// the next tick skip, never queue). Workspaces and the protocol band change only with a snapshot:
// at start, on Retry, after a workspace is created or closed, and after an action timed out.
// Successful starts, stops, answers and workspace closes go to the journal, also when they finish
// after the page closed. Everything the tool says (names, labels, messages) is shown as plain text.
//
//   auto control = std::make_shared<KelpoControl>(kelpoSshRunner(session->client));
//   pushPage(this, new KelpoPanelScreen(control, session->connection.id, openLive, &app));

#include "core/clock.h"
#include "services/kelpo/kelpo_control.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class AppState;
class KelpoAgentList;
enum class JournalKind;

// The keys the agent sheet offers: label and the key name sent to the tool.
struct KelpoCommonKey {
    QString label;
    QString key;
};
const std::vector<KelpoCommonKey> &kelpoCommonKeys();

class KelpoPanelScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{4000};

    // app: where journal entries go; none journals nothing.
    KelpoPanelScreen(std::shared_ptr<KelpoControl> control, QString connectionId,
                     std::function<void(const KelpoAgent &agent)> onOpenLive, AppState *app = nullptr,
                     Clock &clock = Clock::system(), QWidget *parent = nullptr);
    ~KelpoPanelScreen() override;

    const std::vector<KelpoWorkspace> &workspaces() const { return m_workspaces; }
    const std::optional<std::vector<KelpoAgent>> &agents() const { return m_agents; }
    bool isLoading() const { return m_loading; }
    bool protocolMismatch() const { return m_protocolMismatch; }
    const std::optional<QString> &error() const { return m_error; }
    bool pollBusy() const { return m_pollBusy; }
    bool hasBlocked() const;

    // The flows behind the controls, for the controls and for tests.
    void retry();
    QCoro::Task<void> pollOnce();
    QCoro::Task<void> openAgentDetail(KelpoAgent agent);
    QCoro::Task<void> createWorkspace();
    QCoro::Task<void> closeWorkspace(KelpoWorkspace workspace);
    QCoro::Task<void> startAgentFlow(KelpoAgent agent);

private:
    QCoro::Task<void> bootstrap();
    // Runs an action; journals it on success (kind set), then shows or clears the error band.
    QCoro::Task<void> runAction(QCoro::Task<KelpoActionOutcome> action, std::optional<JournalKind> kind = std::nullopt,
                                QString text = {}, QList<QPair<QString, QString>> meta = {});
    // A key sent from the sheet: a failure is a transient message, the band is left alone.
    QCoro::Task<void> runActionOverSheet(QCoro::Task<KelpoActionOutcome> action);
    QCoro::Task<bool> confirmDestructive(QString question, QWidget *over);
    void render();
    void renderWorkspaces();

    std::shared_ptr<KelpoControl> m_control;
    QString m_connectionId;
    std::function<void(const KelpoAgent &)> m_onOpenLive;
    QPointer<AppState> m_app;
    Clock &m_clock;
    std::unique_ptr<Timer> m_pollTimer;

    std::vector<KelpoWorkspace> m_workspaces;
    std::optional<std::vector<KelpoAgent>> m_agents;
    bool m_protocolMismatch = false;
    std::optional<QString> m_error;
    bool m_loading = true;
    bool m_pollBusy = false;

    QHBoxLayout *m_chips = nullptr;
    QLabel *m_protocolBand = nullptr;
    QLabel *m_errorBand = nullptr;
    QWidget *m_needsYou = nullptr;
    KelpoAgentList *m_list = nullptr;
};

}  // namespace qo
