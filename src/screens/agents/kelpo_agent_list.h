#pragma once

// The agent list of the agent panel: a spinner while loading, "could not reach" with Retry when the
// agents are not known, "no agents" for an empty list, else one row per agent, those waiting for the
// user (blocked) first, each group in the tool's order. A row shows the status icon, the agent's
// target (plain text, cut with an ellipsis) and its status chip; clicking it opens the agent.

#include "services/kelpo/kelpo_protocol.h"

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace qo {

// The catalogue's label of a status ("BLOCKED").
QString kelpoStatusLabel(KelpoAgentStatus status);
// The colour a status is drawn in.
QColor kelpoStatusColor(KelpoAgentStatus status);

// The status in small semi-bold capitals on a tint of its colour.
class KelpoStatusChip : public QLabel {
    Q_OBJECT
public:
    explicit KelpoStatusChip(KelpoAgentStatus status, QWidget *parent = nullptr);
};

// The agents in the order the list shows them: blocked ones first, both groups in reply order.
std::vector<KelpoAgent> kelpoDisplayOrder(const std::vector<KelpoAgent> &agents);

class KelpoAgentList : public QWidget {
    Q_OBJECT
public:
    KelpoAgentList(std::function<void(const KelpoAgent &agent)> onOpen, std::function<void()> onRetry,
                   QWidget *parent = nullptr);

    void setState(const std::optional<std::vector<KelpoAgent>> &agents, bool loading);

private:
    std::function<void(const KelpoAgent &)> m_onOpen;
    std::function<void()> m_onRetry;
    QVBoxLayout *m_column = nullptr;
};

}  // namespace qo
