#include "services/app/tool_tab_controllers.h"

namespace qo {

MultitailController::MultitailController(std::shared_ptr<SshClient> client, QObject *parent)
    : QObject(parent), m_client(std::move(client)) {}

MultitailController::~MultitailController() = default;

void MultitailController::dispose() { m_disposed = true; }

}  // namespace qo
