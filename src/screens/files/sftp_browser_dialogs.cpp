#include "screens/files/sftp_browser_dialogs.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "utils/files/remote_path.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qo {

namespace {

// A check box drawn with the icon font's box glyphs, so that a clear box stays visible on every
// theme.
class GlyphCheckBox : public QCheckBox {
public:
    GlyphCheckBox() {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override { return {28, 28}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent *) override {
        const kit::UiColors &c = kit::uiColors();
        QPainter p(this);
        const QRect box(QPoint(0, 0), QSize(24, 24));
        const QRect r(rect().center() - box.center(), box.size());
        if (hasFocus()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(c.primary, 2));
            p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 4, 4);
        }
        const QIcon glyph = isChecked() ? kit::icon(u"check_box", c.primary) : kit::icon(u"check_box_outline_blank", c.onSurfaceDim);
        glyph.paint(&p, r);
    }
};

QLabel *headerLabel(const QString &text) {
    auto *label = kit::plainLabel(text);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

SftpChmodDialog::SftpChmodDialog(ChmodPermissions initial, QWidget *parent) : QDialog(parent), m_perms(initial) {
    const auto t = AppLocalizations::of();
    setObjectName(QStringLiteral("sftp-chmod"));
    setModal(true);
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    m_title = kit::plainLabel();
    m_title->setObjectName(QStringLiteral("sftp-chmod-title"));
    QFont tf = monospaceFont();
    tf.setPointSizeF(tf.pointSizeF() * 1.1);
    tf.setWeight(QFont::DemiBold);
    m_title->setFont(tf);
    layout->addWidget(m_title);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->addWidget(headerLabel(t->sftpChmodRead()), 0, 1);
    grid->addWidget(headerLabel(t->sftpChmodWrite()), 0, 2);
    grid->addWidget(headerLabel(t->sftpChmodExecute()), 0, 3);
    const QString whoNames[3] = {t->sftpPermOwner(), t->sftpPermGroup(), t->sftpPermOther()};
    const QString whatNames[3] = {t->sftpChmodRead(), t->sftpChmodWrite(), t->sftpChmodExecute()};
    const auto &f = m_perms.flags();
    const bool initialBits[9] = {f.ownerRead, f.ownerWrite, f.ownerExecute, f.groupRead, f.groupWrite,
                                 f.groupExecute, f.otherRead, f.otherWrite, f.otherExecute};
    for (int who = 0; who < 3; ++who) {
        grid->addWidget(kit::plainLabel(whoNames[who]), who + 1, 0);
        for (int what = 0; what < 3; ++what) {
            auto *box = new GlyphCheckBox;
            box->setAccessibleName(whoNames[who] + QLatin1Char(' ') + whatNames[what]);
            box->setChecked(initialBits[who * 3 + what]);
            connect(box, &QCheckBox::toggled, this,
                    [this, who, what](bool on) { set(Who(who), What(what), on); });
            m_boxes[who * 3 + what] = box;
            grid->addWidget(box, who + 1, what + 1, Qt::AlignCenter);
        }
    }
    layout->addLayout(grid);
    m_save = addAnswerButtons(this, layout, t->actionCancel(), "cancel", t->actionSave(), {}, "save");
    setWindowTitle(titleFor(m_perms));
    m_title->setText(titleFor(m_perms));
}

QString SftpChmodDialog::titleFor(const ChmodPermissions &perms) {
    return AppLocalizations::of()->sftpPermissionsTitle() + QStringLiteral("  —  ") + perms.toOctal() +
           QStringLiteral("  ") + perms.toSymbolic();
}

void SftpChmodDialog::set(Who who, What what, bool on) {
    ChmodPermissions::Changes c;
    std::optional<bool> *slots[9] = {&c.ownerRead, &c.ownerWrite, &c.ownerExecute, &c.groupRead, &c.groupWrite,
                                     &c.groupExecute, &c.otherRead, &c.otherWrite, &c.otherExecute};
    *slots[who * 3 + what] = on;
    m_perms = m_perms.copyWith(c);
    setWindowTitle(titleFor(m_perms));
    m_title->setText(titleFor(m_perms));
}

QCoro::Task<std::optional<ChmodPermissions>> SftpChmodDialog::ask(QWidget *context, ChmodPermissions initial) {
    auto *dialog = new SftpChmodDialog(initial, context);
    auto chosen = std::make_shared<std::optional<ChmodPermissions>>();
    connect(dialog, &QDialog::accepted, dialog, [dialog, chosen] { *chosen = dialog->permissions(); });
    const std::optional<int> code = co_await runDialog(dialog);
    if (code != QDialog::Accepted) co_return std::nullopt;
    co_return *chosen;
}

SftpProgressDialog::SftpProgressDialog(QWidget *parent, const QString &title, const QString &fileName, qint64 size)
    : kit::ModalDialog(parent), m_size(size) {
    const auto t = AppLocalizations::of();
    setObjectName(QStringLiteral("sftp-progress"));
    setWindowTitle(title);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    auto *heading = kit::plainLabel(title);
    QFont hf = heading->font();
    hf.setPointSizeF(hf.pointSizeF() * 1.2);
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    layout->addWidget(heading);
    auto *name = kit::plainLabel();
    name->setObjectName(QStringLiteral("sftp-progress-name"));
    name->setFont(monospaceFont());
    name->setMinimumWidth(320);
    name->setText(name->fontMetrics().elidedText(fileName, Qt::ElideMiddle, 420));
    name->setToolTip(kit::plainToolTip(fileName));
    layout->addWidget(name);
    m_bar = new QProgressBar;
    m_bar->setObjectName(QStringLiteral("sftp-progress-bar"));
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 0);  // no value until the first sample
    layout->addWidget(m_bar);
    auto *numbers = new QHBoxLayout;
    m_bytes = kit::plainLabel(size < 0 ? formatBytes(0) : t->sftpTransferProgress(formatBytes(0), formatBytes(size)));
    m_bytes->setObjectName(QStringLiteral("sftp-progress-bytes"));
    m_speed = kit::plainLabel(formatSpeed(std::nullopt));
    m_speed->setObjectName(QStringLiteral("sftp-progress-speed"));
    numbers->addWidget(m_bytes, 1);
    numbers->addWidget(m_speed);
    layout->addLayout(numbers);
    auto *row = new QHBoxLayout;
    row->addStretch();
    m_cancel = dialogButton(t->actionCancel(), {}, content, "cancel");
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_cancel->setEnabled(false);
        Q_EMIT cancelRequested();
    });
    row->addWidget(m_cancel);
    layout->addLayout(row);
    setContent(content);
}

void SftpProgressDialog::setSample(const TransferProgress &sample) {
    if (sample.totalBytes > 0) {
        m_bar->setRange(0, 1000);
        const double share = std::clamp(double(sample.bytesDone) / double(sample.totalBytes), 0.0, 1.0);
        m_bar->setValue(int(share * 1000));
    } else {
        m_bar->setRange(0, 0);
    }
    m_bytes->setText(m_size < 0 ? formatBytes(sample.bytesDone)
                                : AppLocalizations::of()->sftpTransferProgress(formatBytes(sample.bytesDone),
                                                                               formatBytes(m_size)));
    m_speed->setText(formatSpeed(sample.bytesPerSecond()));
}

void SftpProgressDialog::finish() {
    m_finished = true;
    done(QDialog::Accepted);
}

void SftpProgressDialog::reject() {
    // Escape does not end a transfer; Cancel does, and the transfer's end closes the dialog.
    if (m_finished) QDialog::reject();
}

void SftpProgressDialog::closeEvent(QCloseEvent *event) {
    if (m_finished) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

}  // namespace qo
