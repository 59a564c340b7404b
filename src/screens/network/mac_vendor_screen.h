#pragma once

// The MAC vendor lookup: the manufacturer of a MAC address as the user types, from the offline
// table (loaded once per run; a screen opened while it loads shows a loading line, a failed load
// an error line for this screen's life). Group and randomised addresses get a warning instead.
// Opened from a scan result with `host`, it first shows a card with the command that tells that
// host's MAC elsewhere (arp -n <host>) and a copy button; the screen never runs it.

#include "services/network_tools/mac_vendor_asset_loader.h"

#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace qo {

class MacVendorScreen : public QWidget {
    Q_OBJECT
public:
    explicit MacVendorScreen(const QString &initialText = {}, const QString &host = {}, QWidget *parent = nullptr);

    QLineEdit *input() const { return m_input; }
    bool isLoaded() const { return static_cast<bool>(m_table); }
    bool loadFailed() const { return m_failed; }
    QString arpCommand() const { return QStringLiteral("arp -n ") + m_host; }

private:
    QCoro::Task<void> loadTable();
    void rebuild();

    QString m_host;
    QLineEdit *m_input = nullptr;
    QVBoxLayout *m_result = nullptr;
    MacVendorAssetLoader::Table m_table;
    bool m_failed = false;
};

}  // namespace qo
