#pragma once

#include "core/date_time.h"
#include "models/records/enum_names.h"
#include "models/records/record_map.h"

#include <QList>
#include <QPair>
#include <QString>

#include <initializer_list>
#include <optional>

namespace qo {

enum class JournalKind {
    manual,
    sftpSave, sftpUpload, sftpDownload, sftpDelete, sftpRename, sftpMkdir, sftpChmod,
    sqlWrite,
    snippetRun, macroRun, multiexecRun, historyRun,
    tunnelOpen, tunnelClose, wireguardUp, wireguardDown, wolSent, vncOpen,
    hostKeyAccepted, hostKeyChanged, sshKeyCreated, connectionEdited,
    kelpoAgentStart, kelpoAgentStop, kelpoPrompt, kelpoWorkspaceClose,
    connected, disconnected, recordingStart, recordingStop,
    commandTyped,
};

template <>
struct EnumNames<JournalKind> {
    static constexpr const char *type = "JournalKind";
    static constexpr std::array<const char *, 32> names = {
        "manual",
        "sftpSave", "sftpUpload", "sftpDownload", "sftpDelete", "sftpRename", "sftpMkdir", "sftpChmod",
        "sqlWrite",
        "snippetRun", "macroRun", "multiexecRun", "historyRun",
        "tunnelOpen", "tunnelClose", "wireguardUp", "wireguardDown", "wolSent", "vncOpen",
        "hostKeyAccepted", "hostKeyChanged", "sshKeyCreated", "connectionEdited",
        "kelpoAgentStart", "kelpoAgentStop", "kelpoPrompt", "kelpoWorkspaceClose",
        "connected", "disconnected", "recordingStart", "recordingStop",
        "commandTyped",
    };
};

// Journal groups are switched off by name in the settings.
enum class JournalGroup { manual, files, database, automation, network, security, agents, session, commands };

template <>
struct EnumNames<JournalGroup> {
    static constexpr const char *type = "JournalGroup";
    static constexpr std::array<const char *, 9> names = {"manual",  "files",    "database", "automation", "network",
                                                          "security", "agents", "session",  "commands"};
};

JournalGroup journalGroupOf(JournalKind kind);

// A set of journal groups.
class JournalGroupSet {
public:
    JournalGroupSet() = default;
    JournalGroupSet(std::initializer_list<JournalGroup> groups) {
        for (JournalGroup g : groups) insert(g);
    }
    static JournalGroupSet all() {
        JournalGroupSet s;
        s.m_bits = (1u << enumCount<JournalGroup>()) - 1;
        return s;
    }
    void insert(JournalGroup g) { m_bits |= bit(g); }
    void remove(JournalGroup g) { m_bits &= ~bit(g); }
    bool contains(JournalGroup g) const { return (m_bits & bit(g)) != 0; }
    friend bool operator==(const JournalGroupSet &, const JournalGroupSet &) = default;

private:
    static quint32 bit(JournalGroup g) { return 1u << static_cast<int>(g); }
    quint32 m_bits = 0;
};

// The text meta values of a journal entry, in insertion order.
using JournalMeta = QList<QPair<QString, QString>>;

// One event of the activity journal.
struct JournalEntry {
    QString id;
    // None for events without a connection.
    std::optional<QString> connectionId;
    DateTime at;  // UTC
    JournalKind kind = JournalKind::manual;
    QString text;
    JournalMeta meta;

    // Only a non-text "id" makes the map unreadable; "at" missing or unparsable reads as now (UTC).
    static JournalEntry fromMap(const RecordMap &map);
    RecordMap toMap() const;
    // The meta value under the key, or nothing.
    std::optional<QString> metaValue(const QString &key) const;

    friend bool operator==(const JournalEntry &, const JournalEntry &) = default;
};

}  // namespace qo
