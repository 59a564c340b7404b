#pragma once

// "Ask the cloud": a few words go to the cheat-sheet service, its answer comes back as cards of
// description and command. A card's button copies the command, or, when the page was opened as
// the command bar's picker, closes the page with it (the command bar then holds it; nothing runs
// until the user presses Enter). The answer is shown as plain text.
//
//   pushPage(context, new CommandSearchScreen(app, {}));                         // Ctrl+K
//   auto *page = new CommandSearchScreen(app, {.pickerMode = true});
//   co_await pushPicker(context, page, page->result());                         // the command bar

#include "screens/commands/picker_page.h"
#include "services/commands/command_search_service.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QProgressBar;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace qo {

class AppState;
class Clock;

struct CommandSearchOptions {
    bool pickerMode = false;
    // The service's root; commandSearchBaseUrl() when empty.
    QUrl base;
    // Times the 20 s limit (the system clock when none).
    Clock *clock = nullptr;
};

class CommandSearchScreen : public QWidget {
    Q_OBJECT
public:
    CommandSearchScreen(AppState &app, CommandSearchOptions options, QWidget *parent = nullptr);
    ~CommandSearchScreen() override;

    QCoro::Task<void> search();
    void use(const QString &command);

    const PickerResult &result() const { return m_result; }
    QLineEdit *queryField() const { return m_query; }
    QToolButton *sendButton() const { return m_send; }
    QLabel *errorLabel() const { return m_error; }
    const QList<CommandSnippet> &results() const { return m_results; }
    bool isLoading() const { return m_loading; }

private:
    void rebuild();

    AppState &m_app;
    CommandSearchOptions m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<CommandSearchService> m_service;
    PickerResult m_result = std::make_shared<std::optional<QString>>();
    QLineEdit *m_query;
    QToolButton *m_send;
    QProgressBar *m_progress;
    QLabel *m_error;
    QWidget *m_placeholder;
    QVBoxLayout *m_list;
    QWidget *m_listArea;
    bool m_loading = false;
    std::optional<QString> m_errorText;
    QList<CommandSnippet> m_results;
    int m_generation = 0;
};

}  // namespace qo
