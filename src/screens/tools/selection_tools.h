#pragma once

// The tools offered on a text selected in a terminal. The terminal's context menu appends
// "Open in …" entries for the tools that fit the text (selectionToolTargets, at most six); picking
// one records the tool as recently used and shows it with the text, in the terminal's tools side
// panel while a session is open (the caller's openInPanel) or else as a page of its own.
//
//   for (QAction *a : selectionToolMenuItems(menu, theme.foreground, text)) …
//   openSelectionTool(this, app, id, text, [this](ToolId id, const QString &t) { showInPanel(id, t); });
//
// Only the eleven selection tools have a name, an icon and a prefilled screen here; any other tool
// is a caller's mistake and throws ToolArgumentError.

#include "models/records/tool_id.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace qo {

class AppLocalizations;
class AppState;

QString selectionToolName(const AppLocalizations &texts, ToolId id);
QString selectionToolIcon(ToolId id);
// The tool's screen with the text as its start text; ping, DNS lookup, whois and the TLS inspector
// also run once by themselves.
QWidget *selectionToolScreen(ToolId id, const QString &text);

// Adds one entry per tool of selectionMenuTargets(text, 6) to the menu: the tool's icon in
// `colour` and "Open in " with its name; each action's data is the tool's name. Returns them.
QList<QAction *> selectionToolMenuItems(QMenu *menu, const QColor &colour, const QString &text);
// The tool an entry above stands for.
std::optional<ToolId> selectionToolOf(const QAction *action);

using OpenInPanel = std::function<void(ToolId id, const QString &text)>;
void openSelectionTool(QWidget *context, AppState &app, ToolId id, const QString &text, const OpenInPanel &openInPanel);

}  // namespace qo
