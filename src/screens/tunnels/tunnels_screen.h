#pragma once

// The tunnels screen: every saved port forward as a row (an icon by type, green while it runs, its
// name, and what it forwards: the live endpoint while it runs, the saved settings otherwise) with a
// start/stop button, for a running local forward an open-in-browser button, and a menu (also on a
// right click) to edit or delete it. Delete asks first, stops the tunnel when it runs, then removes
// the record. The add button and edit open TunnelEditorScreen: as a detail view of the main window's
// work area when the screen stands in one, as a page of its own otherwise.
//
// The list follows AppState (saved tunnels and connections) and TunnelService (what runs):
//
//   new TunnelsScreen(app, registry.get<TunnelService>(), /*embedded*/ true);   // main window section
//   TunnelsScreen::newTunnel(context, app);                                      // its toolbar's add action
//
// Embedded it has no title bar; otherwise it is a page titled "SSH tunnels".

#include "models/records/tunnel.h"
#include "services/tunnels/tunnel_service.h"
#include "services/tunnels/tunnel_toggle.h"

#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QToolButton;
class QVBoxLayout;

namespace qo {

class AppState;

class TunnelsScreen : public QWidget {
    Q_OBJECT
public:
    // app and tunnels must outlive the screen.
    TunnelsScreen(AppState &app, TunnelService &tunnels, bool embedded, QWidget *parent = nullptr);

    // Opens the editor for a new tunnel (same as the add button).
    static void newTunnel(QWidget *context, AppState &app);
    // Opens the editor on the tunnel (none: a new one), in the work area when the context is inside one.
    static void editTunnel(QWidget *context, AppState &app, std::optional<Tunnel> tunnel);
    // The object name of a row's start/stop button: "tunnel-toggle-" and the tunnel id.
    static QString toggleKey(const QString &tunnelId);

    // How addresses are opened in the browser; the desktop's unless a test sets another.
    static void setUrlOpener(UrlOpener opener);

    // The row actions.
    QCoro::Task<void> toggle(Tunnel tunnel, bool running);
    QCoro::Task<void> confirmDelete(Tunnel tunnel);
    void openInBrowser(const Tunnel &tunnel);

    QToolButton *addButton() const { return m_add; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *tunnelRow(const Tunnel &tunnel);
    void runMenuEntry(const QString &entry, const Tunnel &tunnel);
    void placeAddButton();

    AppState &m_app;
    TunnelService &m_tunnels;
    bool m_embedded;
    QVBoxLayout *m_list = nullptr;
    QToolButton *m_add = nullptr;
    QWidget *m_body = nullptr;
    // Tunnels whose start or stop is under way: their button waits.
    QSet<QString> m_busy;
};

}  // namespace qo
