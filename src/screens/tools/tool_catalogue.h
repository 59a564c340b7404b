#pragma once

// The tool catalogue: the program's 27 tools in three sections (General, Network, Power tools),
// each entry with its id, icon, title, subtitle and the arguments its screen is built with.
//
// Screens come from ToolScreens, one factory per tool, filled in one place when the program starts
// (src/app/tool_screens.cpp) and installed for every screen that opens tools: the tools screen,
// the terminal's selection tools and side panel, the home's recent tools. A tool without a
// factory opens a placeholder page, so a tool screen that lands later is wired with one line.
//
//   const auto sections = buildToolSections(*AppLocalizations::of());
//   QWidget *page = sections[0].entries[0].makeScreen();
//
// The catalogue is built anew from the current language's texts whenever a screen shows it.

#include "models/records/tool_id.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace qo {

class AppLocalizations;

// What a tool screen starts with: a text to work on, and whether it runs once at once with it
// (ping, DNS lookup, whois, TLS inspector; without a text the flag does nothing).
struct ToolScreenArgs {
    std::optional<QString> initialText;
    bool autoStart = false;
};

using ToolScreenFactory = std::function<QWidget *(const ToolScreenArgs &args)>;

class ToolScreens {
public:
    void add(ToolId id, ToolScreenFactory factory);
    bool has(ToolId id) const;
    // The tool's screen; the placeholder page when the tool has no factory.
    QWidget *build(ToolId id, const ToolScreenArgs &args = {}) const;

    // The factories every screen uses from now on; none installed: every tool is a placeholder.
    static void install(std::shared_ptr<const ToolScreens> screens);
    static const ToolScreens &installed();

private:
    QHash<ToolId, ToolScreenFactory> m_factories;
};

struct ToolEntry {
    ToolId id;
    QString icon;
    QString title;
    QString subtitle;
    // The fixed arguments the catalogue opens the screen with.
    ToolScreenArgs args;

    QWidget *makeScreen() const;
};

struct ToolSection {
    QString title;
    QList<ToolEntry> entries;
};

QList<ToolSection> buildToolSections(const AppLocalizations &texts);
// The same sections, each one's entries sorted by lower-cased title (plain character order).
QList<ToolSection> sortedToolSections(QList<ToolSection> sections);
// The sections without the VNC viewer (which the tools screen never shows); a section left empty
// is dropped.
QList<ToolSection> sectionsWithoutVnc(QList<ToolSection> sections);
// Every entry of the catalogue, in its order.
QList<ToolEntry> allToolEntries(const AppLocalizations &texts);
std::optional<ToolEntry> findToolEntry(const AppLocalizations &texts, ToolId id);

// The page of a tool whose screen is not part of the program yet: its icon, title and subtitle.
QWidget *toolPlaceholderScreen(ToolId id);

}  // namespace qo
