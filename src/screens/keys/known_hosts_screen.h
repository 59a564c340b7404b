#pragma once

// The trusted host keys: one card per known host (host:port, key type, MD5 fingerprint, first and
// last seen) with a menu to copy the fingerprint or forget the host, and a clear-all action. A
// forgotten host is asked about again on its next connection. The list follows AppState.
//
//   new KnownHostsScreen(app, /*embedded*/ true);
//   KnownHostsScreen::confirmClearAll(this, app);   // the main window's toolbar action

#include "core/date_time.h"
#include "models/records/known_host.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

class QToolButton;
class QVBoxLayout;

namespace qo {

class AppState;

class KnownHostsScreen : public QWidget {
    Q_OBJECT
public:
    KnownHostsScreen(AppState &app, bool embedded, QWidget *parent = nullptr);

    // Asks, and on yes forgets every stored host key.
    static QCoro::Task<void> confirmClearAll(QWidget *context, AppState &app);
    // "2024-05-01 13:45" in local time.
    static QString fmt(const DateTime &time);

    QCoro::Task<void> copyFingerprint(KnownHost host);
    QCoro::Task<void> confirmDelete(KnownHost host);

private:
    void rebuild();
    QWidget *hostCard(const KnownHost &host);

    AppState &m_app;
    QVBoxLayout *m_list = nullptr;
    QToolButton *m_clearAll = nullptr;
};

}  // namespace qo
