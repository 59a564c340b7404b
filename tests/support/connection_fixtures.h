#pragma once

// Saved connections for list and sidebar tests: realistic names, hosts and users in four groups
// plus a few ungrouped ones, some with colour tags and keys, one telnet, one local.

#include "models/records/ssh_connection.h"

#include <QList>
#include <QString>

namespace qo::test {

inline SSHConnection connection(const QString &name, const QString &host, const QString &user,
                                std::optional<QString> group = std::nullopt, qint64 port = 22) {
    SSHConnection c;
    c.id = QStringLiteral("id-") + name;
    c.name = name;
    c.host = host;
    c.username = user;
    c.port = port;
    c.group = group;
    return c;
}

// 30 connections: 8 in "Production", 7 in "Staging", 6 in "Lab", 5 in "customers", 4 ungrouped.
inline QList<SSHConnection> thirtyConnections() {
    QList<SSHConnection> out;
    const QString prod = QStringLiteral("Production"), staging = QStringLiteral("Staging"), lab = QStringLiteral("Lab"),
                  customers = QStringLiteral("customers");
    for (int i = 1; i <= 8; ++i) {
        auto c = connection(QStringLiteral("web%1").arg(i, 2, 10, QLatin1Char('0')),
                            QStringLiteral("web%1.prod.example.com").arg(i, 2, 10, QLatin1Char('0')),
                            QStringLiteral("deploy"), prod);
        if (i <= 3) c.colorValue = 0xFFE53935;
        if (i % 2 == 0) c.useKey = true;
        out << c;
    }
    for (int i = 1; i <= 7; ++i) {
        auto c = connection(QStringLiteral("stage-api-%1").arg(i), QStringLiteral("10.20.0.%1").arg(10 + i),
                            QStringLiteral("ubuntu"), staging, 2200 + i);
        if (i == 1) c.proxyJumpId = QStringLiteral("id-bastion");
        c.colorValue = 0xFFFB8C00;
        out << c;
    }
    for (int i = 1; i <= 6; ++i) {
        auto c = connection(QStringLiteral("lab-node-%1").arg(i), QStringLiteral("node%1.lab.internal").arg(i),
                            QStringLiteral("root"), lab);
        if (i == 6) {
            c.name = QStringLiteral("switch console");
            c.protocol = ConnectionProtocol::telnet;
            c.port = 23;
            c.username = QStringLiteral("admin");
        }
        out << c;
    }
    const QStringList clients = {QStringLiteral("Acme shop"), QStringLiteral("Bäckerei Müller"),
                                 QStringLiteral("Initech CRM"), QStringLiteral("Globex mail"),
                                 QStringLiteral("Umbrella VPN gateway with a very long name that must be cut")};
    for (int i = 0; i < clients.size(); ++i) {
        auto c = connection(clients.at(i), QStringLiteral("srv%1.customer%1.net").arg(i + 1), QStringLiteral("support"),
                            customers);
        c.colorValue = 0xFF43A047;
        out << c;
    }
    auto bastion = connection(QStringLiteral("bastion"), QStringLiteral("bastion.example.com"), QStringLiteral("jump"));
    bastion.useKey = true;
    out << bastion;
    out << connection(QStringLiteral("home nas"), QStringLiteral("192.168.1.10"), QStringLiteral("admin"));
    out << connection(QStringLiteral("raspberry"), QStringLiteral("pi.local"), QStringLiteral("pi"));
    auto local = connection(QStringLiteral("This computer"), QStringLiteral("localhost"), QStringLiteral("me"));
    local.protocol = ConnectionProtocol::local;
    out << local;
    return out;
}

}  // namespace qo::test
