#pragma once

// The glossary page: one expandable section per glossary section (all open at first), each entry
// with its icon, title and explanation. It loads the glossary of the interface's language when it
// first shows (English when there is none) and keeps it while it is open.
//
//   pushPage(context, new GlossaryScreen);

#include "services/commands/glossary.h"

#include <QWidget>

class QVBoxLayout;

namespace qo {

class GlossaryScreen : public QWidget {
    Q_OBJECT
public:
    // Without a reader the program's own glossary files are read.
    explicit GlossaryScreen(AssetReader assets = {}, QWidget *parent = nullptr);

    bool isLoaded() const { return m_loaded; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void show(const GlossaryData &data);

    AssetReader m_assets;
    QVBoxLayout *m_list;
    QWidget *m_progress;
    bool m_started = false;
    bool m_loaded = false;
};

}  // namespace qo
