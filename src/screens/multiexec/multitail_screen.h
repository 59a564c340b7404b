#pragma once

// The multitail screen: the log panes of AppState's multitail controller one above the other, each
// with its own filter, highlight, pause, clear, restart (when its tail has stopped) and close. Logs
// are added through the add-log sheet: a typed path, the remote file browser ("@sftp"), the paths
// used before, or the common logs.
//
// The screen keeps nothing of its own: it rebuilds from AppState and the controller. A pane's view
// is kept as long as its pane, so removing the pane above it keeps its filter field and scroll
// position. Embedded in the terminal screen's multitail tab it draws a title row; as a page it has a
// title bar.
//
//   options.multitailScreen = [&app] { return new MultitailScreen(app, /*embedded=*/true); };
//
// UI thread only; every slot and coroutine catches at its top.

#include "services/multitail/log_pane.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QToolButton;
class QVBoxLayout;

namespace qo {

class AppState;
class MultitailController;

// The common logs offered by the add-log sheet, in order.
const QStringList &multitailPresetPaths();

// What the add-log sheet answers for "Pick from SFTP" (typed in the field it means the same).
inline const QString kMultitailSftpMarker = QStringLiteral("@sftp");

// Shows the add-log sheet over `context`: the path field, the browser row, the remembered paths
// (when there are any) and the presets. Gives the chosen text, or none when dismissed.
QCoro::Task<std::optional<QString>> showAddLogSheet(QWidget *context, QStringList presets, QStringList remembered);

// The kept lines of one pane, as the pane's list shows them (its filter applied).
class LogLinesModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit LogLinesModel(LogPaneController *pane, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Reads the pane's visible lines again.
    void reload();

private:
    QPointer<LogPaneController> m_pane;
    QList<LogLine> m_lines;
    bool m_highlight = true;
};

class LogPaneView : public QWidget {
    Q_OBJECT
public:
    LogPaneView(LogPaneController *pane, std::function<void()> onClose, QWidget *parent = nullptr);
    ~LogPaneView() override;

    LogPaneController *pane() const { return m_pane; }
    QLineEdit *filterField() const { return m_filter; }
    QListView *list() const { return m_list; }
    LogLinesModel *model() const { return m_model; }
    bool isFilterShown() const { return m_filterShown; }
    void toggleFilterField();

private:
    void onPaneChanged();
    void updateHeader();

    QPointer<LogPaneController> m_pane;
    std::function<void()> m_onClose;
    QLabel *m_path = nullptr;
    QToolButton *m_filterButton = nullptr;
    QToolButton *m_highlightButton = nullptr;
    QToolButton *m_pauseButton = nullptr;
    QToolButton *m_restartButton = nullptr;
    QLineEdit *m_filter = nullptr;
    QListView *m_list = nullptr;
    LogLinesModel *m_model = nullptr;
    bool m_filterShown = false;
    bool m_scrollScheduled = false;
};

struct MultitailScreenOptions {
    // The page that lets the user pick a remote file of the session; null: the remote file browser
    // in pick mode.
    std::function<QWidget *(const QString &sessionId, std::function<void(const QString &path)> onPick)> sftpPicker;
};

class MultitailScreen : public QWidget {
    Q_OBJECT
public:
    MultitailScreen(AppState &app, bool embedded, MultitailScreenOptions options = {}, QWidget *parent = nullptr);

    // The add buttons' flow: the sheet, then a pane for the chosen path (or the browser for "@sftp").
    QCoro::Task<void> showAddSheet();
    // Adds a pane for the path (remembered first); blank paths add nothing.
    void addLog(const QString &path);

    // The view of each pane, in the controller's order.
    QList<LogPaneView *> paneViews() const;
    QToolButton *addButton() const { return m_addButton; }

private:
    void rebuild();
    void watchController();
    void openSftpPicker();

    AppState &m_app;
    bool m_embedded;
    MultitailScreenOptions m_options;
    QPointer<MultitailController> m_watched;
    QToolButton *m_addButton = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QLabel *m_noSession = nullptr;
    QWidget *m_empty = nullptr;
    QHash<LogPaneController *, QPointer<LogPaneView>> m_views;
};

}  // namespace qo
