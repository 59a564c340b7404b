#include "screens/text_tools/format_converter_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "screens/text_tools/text_tool_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {
namespace {

const Fmt kFormats[] = {Fmt::json, Fmt::yaml, Fmt::toml, Fmt::xml};

QString fmtId(Fmt fmt) { return fmtDisplayName(fmt).toLower(); }

kit::ChipRow *formatChips(QVBoxLayout *layout, const QString &label, const QString &prefix, const QString &autoLabel) {
    layout->addWidget(sectionLabel(label));
    auto *chips = new kit::ChipRow(kit::ChipRow::Mode::single);
    chips->setObjectName(prefix);
    if (!autoLabel.isEmpty()) chips->addChip(QStringLiteral("auto"), autoLabel)->setObjectName(prefix + QStringLiteral("-auto"));
    for (Fmt fmt : kFormats) chips->addChip(fmtId(fmt), fmtDisplayName(fmt))->setObjectName(prefix + QLatin1Char('-') + fmtId(fmt));
    layout->addWidget(chips);
    return chips;
}

std::optional<Fmt> fmtFromId(const QString &id) {
    for (Fmt fmt : kFormats) {
        if (fmtId(fmt) == id) return fmt;
    }
    return std::nullopt;
}

}  // namespace

FormatConverterScreen::FormatConverterScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("format-converter"));
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    QVBoxLayout *layout = nullptr;
    QScrollArea *scroll = text_tools::toolColumn(&layout);
    layout->addWidget(noticeBox(QStringLiteral("lock"), t->fmtLocalNote(), c.onSurfaceDim));

    m_input = text_tools::codeInput(QStringLiteral("fmt-input"), 4, 12);
    layout->addWidget(new FormField(t->fmtInputLabel(), m_input));
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] { rebuild(); });

    auto *buttons = new QHBoxLayout;
    auto *paste = new QPushButton(kit::icon(u"content_paste"), t->fmtPaste());
    paste->setObjectName(QStringLiteral("fmt-paste"));
    connect(paste, &QPushButton::clicked, this, [this] { launchGuarded(this->paste(), QStringLiteral("format_converter")); });
    buttons->addWidget(paste);
    m_clear = new QPushButton(kit::icon(u"clear"), t->fmtClear());
    m_clear->setObjectName(QStringLiteral("fmt-clear"));
    connect(m_clear, &QPushButton::clicked, this, [this] { m_input->clear(); });
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    m_source = formatChips(layout, t->fmtSourceLabel(), QStringLiteral("fmt-source"), t->fmtSourceAuto());
    m_source->setChecked(QStringLiteral("auto"), true);
    connect(m_source, &kit::ChipRow::changed, this, [this](const QString &id, bool checked) {
        if (!checked) return;
        m_sourceFmt = fmtFromId(id);
        rebuild();
    });
    m_detected = kit::plainLabel({});
    m_detected->setObjectName(QStringLiteral("fmt-detected"));
    QPalette primary = m_detected->palette();
    primary.setColor(QPalette::WindowText, c.primary);
    m_detected->setPalette(primary);
    layout->addWidget(m_detected);

    m_target = formatChips(layout, t->fmtTargetLabel(), QStringLiteral("fmt-target"), {});
    m_target->setChecked(fmtId(Fmt::json), true);
    connect(m_target, &kit::ChipRow::changed, this, [this](const QString &id, bool checked) {
        if (!checked) return;
        m_targetFmt = fmtFromId(id).value_or(Fmt::json);
        rebuild();
    });

    m_indentBox = new QWidget;
    auto *indentLayout = new QVBoxLayout(m_indentBox);
    indentLayout->setContentsMargins(0, 0, 0, 0);
    m_indent = switchRow(indentLayout, t->fmtIndentJson());
    m_indent->setObjectName(QStringLiteral("fmt-indent-json"));
    m_indent->setChecked(true);
    connect(m_indent, &QCheckBox::toggled, this, [this] { rebuild(); });
    layout->addWidget(m_indentBox);

    m_xmlNote = noticeBox(QStringLiteral("info"), t->fmtXmlNote(), c.onSurfaceDim);
    layout->addWidget(m_xmlNote);

    auto *result = new QWidget;
    m_result = new QVBoxLayout(result);
    m_result->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(result);
    layout->addStretch(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolFormatConvTitle(), scroll, {}));
    rebuild();
}

QCoro::Task<void> FormatConverterScreen::paste() {
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) m_input->setPlainText(text);
    co_return;
}

void FormatConverterScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    const QString raw = m_input->toPlainText();
    const QString text = raw.trimmed();
    m_clear->setVisible(!raw.isEmpty());
    std::optional<Fmt> shownFmt = m_sourceFmt;
    QString failure;
    bool converted = false;
    if (!text.isEmpty()) {
        try {
            // Detected once: the conversion reads the text as what was found.
            if (!shownFmt) shownFmt = FormatConv::detect(text);
            if (!shownFmt) throw FormatConvException(FormatConvError::unrecognized, std::nullopt, {});
            m_shown = FormatConv::convert(text, shownFmt, m_indent->isChecked(), m_targetFmt);
            converted = true;
        } catch (const FormatConvException &e) {
            switch (e.error()) {
            case FormatConvError::empty: failure = t->fmtEmpty(); break;
            case FormatConvError::unrecognized: failure = t->fmtErrorUnrecognized(); break;
            case FormatConvError::badSyntax: failure = t->fmtErrorBadSyntax(fmtDisplayName(e.format().value_or(m_targetFmt))); break;
            case FormatConvError::notATable: failure = t->fmtErrorNotATable(); break;
            case FormatConvError::nullNotInToml: failure = t->fmtErrorNullInToml(); break;
            case FormatConvError::badXmlName: failure = t->fmtErrorBadXmlName(); break;
            }
        } catch (const ToolFormatError &) {
            // The YAML reader's own failure: the text is not what it was said to be.
            failure = t->fmtErrorUnrecognized();
        } catch (const std::exception &) {
            failure = t->fmtErrorUnrecognized();
        }
    }
    m_detected->setVisible(!m_sourceFmt && shownFmt && !text.isEmpty());
    if (shownFmt) m_detected->setText(t->fmtDetected(fmtDisplayName(*shownFmt)));
    m_indentBox->setVisible(m_targetFmt == Fmt::json);
    m_xmlNote->setVisible(m_targetFmt == Fmt::xml || shownFmt == Fmt::xml);

    clearLayout(m_result);
    m_failed = !failure.isEmpty();
    if (text.isEmpty()) {
        m_shown.clear();
        auto *empty = kit::plainLabel(t->fmtEmpty());
        empty->setObjectName(QStringLiteral("fmt-empty"));
        empty->setWordWrap(true);
        dimLabel(empty);
        m_result->addWidget(empty);
    } else if (converted) {
        const QString output = m_shown;
        m_result->addWidget(text_tools::codeCard(
            QStringLiteral("fmt-output"), t->fmtOutputLabel() + QStringLiteral(" · ") + fmtDisplayName(m_targetFmt), output,
            t->fmtCopy(), [this, output] { text_tools::copyWithMessage(this, output, AppLocalizations::of()->fmtCopied()); }));
    } else {
        m_shown = failure;
        auto *error = noticeBox(QStringLiteral("error"), failure, c.error);
        error->setObjectName(QStringLiteral("fmt-error"));
        m_result->addWidget(error);
    }
}

}  // namespace qo
