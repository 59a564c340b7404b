#include "screens/tools/chmod_calculator_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "screens/tools/tool_screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("chmod");

QLineEdit *monoField(const QString &text) {
    auto *field = new QLineEdit(text);
    field->setFont(monospaceFont());
    return field;
}

// The field with its copy button at the end.
QWidget *withCopy(QLineEdit *field, QToolButton *copy) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    layout->addWidget(copy);
    return row;
}

}  // namespace

ChmodCalculatorScreen::ChmodCalculatorScreen(QWidget *parent)
    : QWidget(parent), m_perms(ChmodPermissions::fromOctal(QStringLiteral("644"))) {
    setObjectName(QStringLiteral("chmod-calculator"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *column = toolPageColumn(this, t->toolChmodTitle());
    // The catalogue has no copy label of the calculator's own; the tools' "Copy" is the same text.

    // The table: an empty corner and Read/Write/Execute, then a row per class.
    auto *table = new QWidget;
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    const QString columns[] = {t->chmodColRead(), t->chmodColWrite(), t->chmodColExecute()};
    const QString rows[] = {t->chmodRowOwner(), t->chmodRowGroup(), t->chmodRowOther()};
    for (int c = 0; c < 3; ++c) {
        auto *head = kit::plainLabel(columns[c]);
        head->setAlignment(Qt::AlignCenter);
        grid->addWidget(head, 0, c + 1);
        grid->setColumnStretch(c + 1, 1);
    }
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(kit::plainLabel(rows[r]), r + 1, 0);
        for (int c = 0; c < 3; ++c) {
            auto *box = new QCheckBox;
            box->setAccessibleName(rows[r] + QLatin1Char(' ') + columns[c]);
            grid->addWidget(box, r + 1, c + 1, Qt::AlignCenter);
            m_boxes[r][c] = box;
            connect(box, &QCheckBox::clicked, this, [this, r, c](bool on) {
                guardedRun(kComponent, "table", [&] {
                    ChmodPermissions::Changes change;
                    std::optional<bool> *flags[3][3] = {{&change.ownerRead, &change.ownerWrite, &change.ownerExecute},
                                                        {&change.groupRead, &change.groupWrite, &change.groupExecute},
                                                        {&change.otherRead, &change.otherWrite, &change.otherExecute}};
                    *flags[r][c] = on;
                    setPerms(m_perms.copyWith(change));
                });
            });
        }
    }
    column->addWidget(table);

    m_octal = monoField(m_perms.toOctal());
    m_octal->setAccessibleName(t->chmodOctal());
    auto *copyOctal = copyButton(t->crontabCopy());
    m_octalField = new FormField(t->chmodOctal(), withCopy(m_octal, copyOctal), t->chmodOctalHint());
    column->addWidget(m_octalField);
    m_symbolic = monoField(m_perms.toSymbolic());
    m_symbolic->setAccessibleName(t->chmodSymbolic());
    auto *copySymbolic = copyButton(t->crontabCopy());
    m_symbolicField = new FormField(t->chmodSymbolic(), withCopy(m_symbolic, copySymbolic), t->chmodSymbolicHint());
    column->addWidget(m_symbolicField);

    // The command box.
    auto *commandBox = new QFrame;
    commandBox->setObjectName(QStringLiteral("chmod-command"));
    commandBox->setFrameShape(QFrame::StyledPanel);
    auto *commandRow = new QHBoxLayout(commandBox);
    auto *terminal = kit::plainLabel();
    terminal->setPixmap(kit::icon(u"terminal", kit::uiColors().primary).pixmap(18, 18));
    commandRow->addWidget(terminal);
    m_command = kit::plainLabel();
    m_command->setObjectName(QStringLiteral("chmod-command-text"));
    m_command->setFont(monospaceFont());
    m_command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    commandRow->addWidget(m_command, 1);
    auto *copyCommand = copyButton(t->crontabCopy());
    copyCommand->setObjectName(QStringLiteral("chmod-copy-command"));
    commandRow->addWidget(copyCommand);
    column->addWidget(commandBox);
    column->addStretch(1);

    connect(m_octal, &QLineEdit::textEdited, this,
            [this](const QString &text) { guardedRun(kComponent, "octal", [&] { onOctalChanged(text); }); });
    connect(m_symbolic, &QLineEdit::textEdited, this,
            [this](const QString &text) { guardedRun(kComponent, "symbolic", [&] { onSymbolicChanged(text); }); });
    const auto copy = [this](const QString &text) {
        copyWithConfirmation(this, text, AppLocalizations::of()->chmodCopied(text));
    };
    connect(copyOctal, &QToolButton::clicked, this, [this, copy] { copy(m_octal->text()); });
    connect(copySymbolic, &QToolButton::clicked, this, [this, copy] { copy(m_symbolic->text()); });
    // The command without its " <file>" placeholder.
    connect(copyCommand, &QToolButton::clicked, this,
            [this, copy] { copy(QStringLiteral("chmod ") + m_perms.toOctal()); });
    showPerms();
}

QString ChmodCalculatorScreen::octalError() const { return m_octalField->error(); }
QString ChmodCalculatorScreen::symbolicError() const { return m_symbolicField->error(); }
QString ChmodCalculatorScreen::commandText() const { return m_command->text(); }

void ChmodCalculatorScreen::setPerms(const ChmodPermissions &perms) {
    m_perms = perms;
    m_octal->setText(perms.toOctal());
    m_symbolic->setText(perms.toSymbolic());
    m_octalField->setError({});
    m_symbolicField->setError({});
    showPerms();
}

void ChmodCalculatorScreen::onOctalChanged(const QString &text) {
    try {
        m_perms = ChmodPermissions::fromOctal(text);
    } catch (const ChmodFormatError &) {
        m_octalField->setError(AppLocalizations::of()->chmodInvalidOctal());
        return;
    }
    m_symbolic->setText(m_perms.toSymbolic());
    m_octalField->setError({});
    m_symbolicField->setError({});
    showPerms();
}

void ChmodCalculatorScreen::onSymbolicChanged(const QString &text) {
    try {
        m_perms = ChmodPermissions::fromSymbolic(text);
    } catch (const ChmodFormatError &) {
        m_symbolicField->setError(AppLocalizations::of()->chmodInvalidSymbolic());
        return;
    }
    m_octal->setText(m_perms.toOctal());
    m_octalField->setError({});
    m_symbolicField->setError({});
    showPerms();
}

void ChmodCalculatorScreen::showPerms() {
    const ChmodPermissions::Flags &f = m_perms.flags();
    const bool bits[3][3] = {{f.ownerRead, f.ownerWrite, f.ownerExecute},
                             {f.groupRead, f.groupWrite, f.groupExecute},
                             {f.otherRead, f.otherWrite, f.otherExecute}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m_boxes[r][c]->setChecked(bits[r][c]);
    }
    m_command->setText(QStringLiteral("chmod ") + m_perms.toOctal() + QStringLiteral(" <file>"));
}

}  // namespace qo
