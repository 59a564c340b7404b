#include "widgets/qr_export_dialog.h"

#include "l10n/app_localizations.h"
#include "services/sharing/connection_sync_service.h"
#include "utils/qr/qr_code.h"
#include "widgets/kit/plain_text.h"
#include "widgets/qr_image.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace qo {

using namespace Qt::StringLiterals;

namespace {

constexpr int kLongPressMs = 500;
constexpr int kBoxLines = 3;
constexpr int kBoxWidth = 320;
constexpr int kCopiedShownMs = 4000;

// The text broken into lines of the box's width, at most kBoxLines, the last one cut with an
// ellipsis when there is more. Base64 has no spaces for word wrapping to use.
QString boxText(const QString &text, const QFontMetrics &metrics, int width) {
    QStringList lines;
    qsizetype start = 0;
    while (start < text.size() && lines.size() < kBoxLines) {
        qsizetype end = start + 1;
        while (end < text.size() && metrics.horizontalAdvance(text.mid(start, end - start + 1)) <= width) ++end;
        lines << text.mid(start, end - start);
        start = end;
    }
    if (start < text.size() && !lines.isEmpty()) {
        lines.last() = metrics.elidedText(lines.last() + text.mid(start, 1) + u"…"_s, Qt::ElideRight, width);
    }
    return lines.join(u'\n');
}

// The light box with the Base64 text: a long press, Enter or Ctrl+C copies.
class Base64Box : public QLabel {
public:
    Base64Box(const QString &shown, std::function<void()> onCopy, QWidget *parent)
        : QLabel(shown, parent), m_onCopy(std::move(onCopy)) {
        kit::showPlain(this);
        setFocusPolicy(Qt::StrongFocus);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::AlternateBase);
        setMargin(8);
        m_press.setSingleShot(true);
        m_press.setInterval(kLongPressMs);
        connect(&m_press, &QTimer::timeout, this, [this] { m_onCopy(); });
    }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton) m_press.start();
        QLabel::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        m_press.stop();
        QLabel::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->matches(QKeySequence::Copy) || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_onCopy();
            return;
        }
        QLabel::keyPressEvent(event);
    }

private:
    std::function<void()> m_onCopy;
    QTimer m_press;
};

QLabel *label(const QString &text, QWidget *parent, const QString &name) {
    auto *l = kit::plainLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

}  // namespace

QrExportDialog::QrExportDialog(const QList<SSHConnection> &connections, QWidget *parent) : QDialog(parent) {
    const auto l10n = AppLocalizations::of(parent);
    auto *outer = new QVBoxLayout(this);

    if (connections.isEmpty()) {
        setWindowTitle(l10n->qrExportEmptyTitle());
        auto *title = label(l10n->qrExportEmptyTitle(), this, u"qrTitle"_s);
        QFont bold = title->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.25);
        title->setFont(bold);
        outer->addWidget(title);
        outer->addWidget(label(l10n->qrExportEmptyBody(), this, u"qrEmptyBody"_s));
        auto *buttons = new QDialogButtonBox(this);
        buttons->addButton(l10n->actionClose(), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        outer->addWidget(buttons);
        return;
    }

    m_base64 = ConnectionSyncService::exportConnectionsAsBase64(connections);
    setWindowTitle(l10n->qrExportTitle());

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(12);

    auto *title = label(l10n->qrExportTitle(), content, u"qrTitle"_s);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    title->setFont(bold);
    layout->addWidget(title);

    const std::optional<QrCode> code = QrCode::encode(m_base64.toUtf8());
    if (code) {
        // Whole device pixels per module keep the code sharp on scaled screens too.
        const qreal ratio = devicePixelRatioF();
        m_codeImage = renderQrImage(*code, static_cast<int>(kCodeSide * ratio));
        m_codeImage.setDevicePixelRatio(ratio);
        auto *codeLabel = kit::plainLabel(content);
        codeLabel->setObjectName(u"qrCode"_s);
        codeLabel->setAccessibleName(l10n->qrExportTitle());
        codeLabel->setFixedSize(kCodeSide, kCodeSide);
        codeLabel->setAlignment(Qt::AlignCenter);
        // A code reads only dark on light, whatever the theme.
        QPalette white = codeLabel->palette();
        white.setColor(QPalette::Window, Qt::white);
        codeLabel->setPalette(white);
        codeLabel->setAutoFillBackground(true);
        codeLabel->setFrameShape(QFrame::Box);
        codeLabel->setPixmap(QPixmap::fromImage(m_codeImage));
        layout->addWidget(codeLabel, 0, Qt::AlignHCenter);
    } else {
        auto *tooLarge = label(l10n->qrExportTooLarge(), content, u"qrTooLarge"_s);
        tooLarge->setAlignment(Qt::AlignCenter);
        layout->addWidget(tooLarge);
    }

    auto *count = label(l10n->qrExportConnectionCount(connections.size()), content, u"qrCount"_s);
    count->setAlignment(Qt::AlignCenter);
    layout->addWidget(count);

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(10);
    const QString shown = boxText(m_base64, QFontMetrics(mono), kBoxWidth);
    auto *box = new Base64Box(shown, [this] { copyBase64(); }, content);
    box->setObjectName(u"qrBase64"_s);
    box->setAccessibleName(l10n->qrExportCopyHint());
    box->setFont(mono);
    box->setFixedWidth(kBoxWidth + 2 * box->margin() + 4);
    layout->addWidget(box, 0, Qt::AlignHCenter);

    auto *hint = label(l10n->qrExportCopyHint(), content, u"qrCopyHint"_s);
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint);
    m_copied = label(l10n->qrExportCopiedSnack(), content, u"qrCopied"_s);
    m_copied->setAlignment(Qt::AlignCenter);
    m_copied->hide();
    layout->addWidget(m_copied);
    layout->addStretch();

    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(l10n->actionClose(), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    resize(440, 600);
}

void QrExportDialog::copyBase64() {
    QApplication::clipboard()->setText(m_base64);
    if (!m_copied) return;
    m_copied->show();
    QTimer::singleShot(kCopiedShownMs, m_copied, &QWidget::hide);
}

QrExportDialog *showQrExportDialog(QWidget *context, const QList<SSHConnection> &connections) {
    auto *dialog = new QrExportDialog(connections, context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->open();
    return dialog;
}

}  // namespace qo
