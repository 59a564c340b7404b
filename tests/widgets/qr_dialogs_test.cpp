// The QR export and import dialogs as a user meets them: the code read back by a real scanner
// (zbarimg), the too-large and empty lists, copying, and pasting good and bad text.
#include "widgets/qr_export_dialog.h"
#include "widgets/qr_import_dialog.h"
#include "widgets/qr_image.h"

#include "l10n/locale_controller.h"
#include "support/qr_scan.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;

QList<SSHConnection> connections(int count, int nameLength = 8) {
    QList<SSHConnection> out;
    for (int i = 0; i < count; ++i) {
        SSHConnection c;
        c.id = u"c%1"_s.arg(i);
        c.name = u"server %1 "_s.arg(i) + QString(nameLength, u'x');
        c.host = u"host-%1.example.org"_s.arg(i);
        c.username = u"deploy"_s;
        c.group = u"Ünits"_s;
        out << c;
    }
    return out;
}

QString scan(const QImage &image) { return scanQrImage(image); }

// A PNG for people to look at.
void screenshot(QWidget &widget, const QString &name) {
    const QString dir = QDir(qEnvironmentVariable("QO_BIN_DIR")).filePath(u"screenshots"_s);
    QDir().mkpath(dir);
    widget.grab().save(QDir(dir).filePath(name + u".png"_s));
}

template <typename T>
T *child(QWidget &parent, const QString &name) {
    T *found = parent.findChild<T *>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// The English catalogue installed for the dialogs' texts.
class QrDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        locale.setSettingsCode(u"en"_s);
        locale.install();
    }
    LocaleController locale;
};
using QrExportDialogTest = QrDialogTest;
using QrImportDialogTest = QrDialogTest;

TEST_F(QrExportDialogTest, TheCodeScansBackToTheBase64Text) {
    QrExportDialog dialog(connections(3));
    dialog.show();
    ASSERT_FALSE(dialog.codeImage().isNull());
    EXPECT_LE(dialog.codeImage().deviceIndependentSize().width(), QrExportDialog::kCodeSide);
    EXPECT_EQ(scan(dialog.codeImage()), dialog.base64());
    EXPECT_EQ(dialog.base64(), ConnectionSyncService::exportConnectionsAsBase64(connections(3)));
    EXPECT_EQ(child<QLabel>(dialog, u"qrCount"_s)->text(), u"3 connections"_s);
    EXPECT_EQ(child<QLabel>(dialog, u"qrTitle"_s)->text(), u"Export connections"_s);
    EXPECT_EQ(child<QLabel>(dialog, u"qrCopyHint"_s)->text(), u"Long-press to copy base64"_s);
    // The box shows at most three lines of the text.
    EXPECT_LE(child<QLabel>(dialog, u"qrBase64"_s)->text().count(u'\n'), 2);
    screenshot(dialog, u"qr_export_dialog"_s);
}

TEST_F(QrExportDialogTest, OneConnectionAndTheLargestCodeStillScan) {
    QrExportDialog one(connections(1));
    EXPECT_EQ(child<QLabel>(one, u"qrCount"_s)->text(), u"1 connection"_s);
    EXPECT_EQ(scan(one.codeImage()), one.base64());

    // Close to the limit of version 40 at level M: the image keeps at least one pixel per module.
    QList<SSHConnection> many = connections(9, 40);
    ASSERT_LE(ConnectionSyncService::exportConnectionsAsBase64(many).size(), QrCode::kMaxBytesLevelM);
    const std::optional<QrCode> code = QrCode::encode(ConnectionSyncService::exportConnectionsAsBase64(many).toUtf8());
    ASSERT_TRUE(code.has_value());
    EXPECT_GE(code->version(), 35);
    // Scanners need room: paint it larger than the dialog does.
    EXPECT_EQ(scan(renderQrImage(*code, 4 * (code->size() + 8))), ConnectionSyncService::exportConnectionsAsBase64(many));
}

TEST(QrCodeTest, Version40AtLevelMHoldsExactly2331Bytes) {
    const std::optional<QrCode> largest = QrCode::encode(QByteArray(QrCode::kMaxBytesLevelM, 'a'));
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->version(), 40);
    EXPECT_EQ(largest->size(), 177);
    EXPECT_FALSE(QrCode::encode(QByteArray(QrCode::kMaxBytesLevelM + 1, 'a')).has_value());
    EXPECT_EQ(QrCode::encode("W10=")->version(), 1);
}

TEST_F(QrExportDialogTest, ATooLargeListShowsTheMessageAndStillCopies) {
    const QList<SSHConnection> many = connections(40, 60);
    ASSERT_GT(ConnectionSyncService::exportConnectionsAsBase64(many).size(), QrCode::kMaxBytesLevelM);
    QrExportDialog dialog(many);
    dialog.show();
    EXPECT_TRUE(dialog.codeImage().isNull());
    EXPECT_EQ(dialog.findChild<QLabel *>(u"qrCode"_s), nullptr);
    EXPECT_EQ(child<QLabel>(dialog, u"qrTooLarge"_s)->text(),
              u"Too many connections for a QR code. Long-press the text below to copy it and paste it on the other device."_s);
    EXPECT_EQ(child<QLabel>(dialog, u"qrCount"_s)->text(), u"40 connections"_s);

    QApplication::clipboard()->clear();
    QLabel *box = child<QLabel>(dialog, u"qrBase64"_s);
    QTest::mousePress(box, Qt::LeftButton);
    QTest::qWait(700);
    QTest::mouseRelease(box, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), dialog.base64());
    EXPECT_TRUE(child<QLabel>(dialog, u"qrCopied"_s)->isVisible());
    EXPECT_EQ(child<QLabel>(dialog, u"qrCopied"_s)->text(), u"Base64 copied to clipboard"_s);

    // A short click copies nothing.
    QApplication::clipboard()->clear();
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::qWait(700);
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
    // From the keyboard: Enter on the focused box.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(QApplication::clipboard()->text(), dialog.base64());
    screenshot(dialog, u"qr_export_dialog_too_large"_s);
}

TEST_F(QrExportDialogTest, AnEmptyListSaysSo) {
    QrExportDialog dialog({});
    EXPECT_EQ(child<QLabel>(dialog, u"qrTitle"_s)->text(), u"No connections"_s);
    EXPECT_EQ(child<QLabel>(dialog, u"qrEmptyBody"_s)->text(), u"There are no connections to export."_s);
    EXPECT_TRUE(dialog.base64().isEmpty());
}

TEST_F(QrImportDialogTest, BadTextShowsTheErrorAndStaysOpenGoodTextImportsAndCloses) {
    QList<QList<ExportedConnection>> received;
    QrImportDialog dialog([&](const QList<ExportedConnection> &entries) { received << entries; });
    dialog.show();
    QPushButton *import = child<QPushButton>(dialog, u"qrImportButton"_s);
    EXPECT_EQ(import->text(), u"Import"_s);
    EXPECT_EQ(dialog.field()->placeholderText(), u"Base64 from the QR…"_s);

    const QString good = ConnectionSyncService::exportConnectionsAsBase64(connections(2));
    dialog.field()->setPlainText(good + u"\n"_s);
    QTest::mouseClick(import, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(dialog.errorLabel()->isVisible());
    EXPECT_TRUE(dialog.errorLabel()->text().startsWith(u"Error: Invalid Base64 or JSON: "_s))
        << dialog.errorLabel()->text().toStdString();
    screenshot(dialog, u"qr_import_dialog_error"_s);

    // The next attempt replaces the error.
    dialog.field()->setPlainText(u"W3sibmFtZSI6MX1d"_s);  // [{"name":1}]
    QTest::mouseClick(import, Qt::LeftButton);
    EXPECT_TRUE(dialog.errorLabel()->text().startsWith(u"Error: Invalid Base64 or JSON: Invalid JSON format: "_s))
        << dialog.errorLabel()->text().toStdString();

    dialog.field()->setPlainText(good);
    QTest::mouseClick(import, Qt::LeftButton);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].size(), 2);
    EXPECT_EQ(received[0][0].name, connections(2)[0].name);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(QrImportDialogTest, AnEmptyListIsHandedOnAndTheCloseButtonImportsNothing) {
    int calls = 0;
    QList<ExportedConnection> last{ExportedConnection{}};
    QrImportDialog dialog([&](const QList<ExportedConnection> &entries) {
        ++calls;
        last = entries;
    });
    dialog.show();
    dialog.field()->setPlainText(u"W10="_s);  // []
    dialog.submit();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(last.isEmpty());

    QrImportDialog closing([&](const QList<ExportedConnection> &) { ++calls; });
    closing.show();
    closing.field()->setPlainText(u"W10="_s);
    QTest::mouseClick(child<QWidget>(closing, u"qrImportClose"_s), Qt::LeftButton);
    EXPECT_FALSE(closing.isVisible());
    EXPECT_EQ(closing.result(), QDialog::Rejected);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qo::test
