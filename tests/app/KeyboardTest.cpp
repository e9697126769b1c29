// The window from the keyboard and to assistive technology: Tab order and focus, Enter and
// Escape on each panel, Space on a focused button, Enter on the link; the names and roles that
// QAccessible reports.
#include "AppTestSupport.h"
#include "app/FormWidgets.h"
#include "controls/ALProgressBar.h"
#include "controls/ImageButton.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {

const QString kName = QStringLiteral("GameSetup.exe");

// What QAccessible says of a control: its role and its name.
::testing::AssertionResult describedAs(QWidget* control, QAccessible::Role role,
                                       const QString& name) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    if (iface == nullptr)
        return ::testing::AssertionFailure() << "no accessible interface";
    if (iface->role() != role)
        return ::testing::AssertionFailure() << "role " << iface->role() << ", not " << role;
    if (iface->text(QAccessible::Name) != name)
        return ::testing::AssertionFailure()
               << "name \"" << iface->text(QAccessible::Name).toStdString() << "\", not \""
               << name.toStdString() << "\"";
    return ::testing::AssertionSuccess();
}

} // namespace

class Keyboard : public FormFixture {
protected:
    TfrmNewDownload& createActive() {
        TfrmNewDownload& f = create();
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        return f;
    }
    // A key as the user types it: to whatever has the focus in the window. (The window hides
    // and shows itself when the download starts; the test platform does not make it active
    // again as a window manager would, so the window's own focus is asked.)
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(focused(), key, modifiers);
    }
    QWidget* focused() const { return form->focusWidget() ? form->focusWidget() : form.get(); }
    QString target() const { return saveFolder() + QLatin1Char('/') + kName; }
};

TEST_F(Keyboard, TabGoesThroughThePanelThenTheTitleBarButtons) {
    TfrmNewDownload& f = createActive();
    // The ready panel gives the focus to Download, without showing a ring: the window looks as
    // it did.
    EXPECT_EQ(focused(), f.btnDownloadStart);
    EXPECT_FALSE(f.btnDownloadStart->focusCueShown());

    const std::vector<QWidget*> order = {
        f.edtSavePath,         f.btnFolder,   f.btnDownloadStart, f.btnCancelDownload,
        f.lblDownloadProblem1, f.btnMinimize, f.btnClose};
    f.edtSavePath->setFocus(Qt::TabFocusReason);
    for (size_t i = 1; i <= order.size(); ++i) {
        type(Qt::Key_Tab);
        EXPECT_EQ(focused(), order[i % order.size()]) << i;
    }
    type(Qt::Key_Tab);
    EXPECT_TRUE(f.btnFolder->focusCueShown());
    type(Qt::Key_Backtab, Qt::ShiftModifier);
    type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), f.btnClose);
    EXPECT_TRUE(f.btnClose->focusCueShown());
}

TEST_F(Keyboard, SpaceOnAFocusedButtonAndEnterOnTheLink) {
    serveInstaller(kName, testBytes(1000, 3), QStringLiteral("https://cdn.example/manual"));
    TfrmNewDownload& f = createActive();
    f.btnFolder->setFocus(Qt::TabFocusReason);
    type(Qt::Key_Space);
    EXPECT_EQ(dialogs.browseInstructions.size(), 1);
    EXPECT_TRUE(f.pnlReady->isVisible());

    type(Qt::Key_Tab); // Download
    type(Qt::Key_Tab); // Cancel
    type(Qt::Key_Tab); // the link
    ASSERT_EQ(focused(), f.lblDownloadProblem1);
    EXPECT_TRUE(f.lblDownloadProblem1->focusCueShown());
    type(Qt::Key_Return);
    EXPECT_EQ(dialogs.openedUrls, QStringList{QStringLiteral("https://cdn.example/manual")});
    EXPECT_TRUE(f.pnlReady->isVisible());
    EXPECT_TRUE(server.fileRequests().empty());
}

TEST_F(Keyboard, EnterDownloadsThenTheFinishPanelClosesWithEnter) {
    const QByteArray content = testBytes(64 * 1024, 4);
    serveInstaller(kName, content);
    TfrmNewDownload& f = createActive();
    // Enter while the window itself has the focus presses the default button just the same.
    f.setFocus(Qt::OtherFocusReason);
    type(Qt::Key_Return);
    EXPECT_EQ(readFile(target()), content);
    ASSERT_TRUE(f.pnlDownloadFinish->isVisible());
    EXPECT_EQ(focused(), f.imgOK);
    EXPECT_TRUE(f.isVisible());
    type(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(f.isVisible());
}

// The save folder is a Tab stop that takes nothing from the panel's keys: Enter there still
// presses Download.
TEST_F(Keyboard, EnterOnTheSaveFolderPressesDownload) {
    const QByteArray content = testBytes(32 * 1024, 8);
    serveInstaller(kName, content);
    TfrmNewDownload& f = createActive();
    f.btnFolder->setFocus(Qt::TabFocusReason);
    type(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), f.edtSavePath);
    type(Qt::Key_Return);
    EXPECT_EQ(readFile(target()), content);
    EXPECT_TRUE(f.pnlDownloadFinish->isVisible());
}

TEST_F(Keyboard, EscapeDoesWhatCancelDoesOnEachPanel) {
    // Ready: the program ends, nothing is fetched.
    {
        serveInstaller(kName, testBytes(1000, 5));
        TfrmNewDownload& f = createActive();
        type(Qt::Key_Escape);
        EXPECT_FALSE(f.isVisible());
        EXPECT_TRUE(server.fileRequests().empty());
        EXPECT_TRUE(dialogs.messages.empty());
    }
    // Finished: as OK.
    {
        serveInstaller(kName, testBytes(1000, 6));
        TfrmNewDownload& f = createActive();
        type(Qt::Key_Return);
        ASSERT_TRUE(f.pnlDownloadFinish->isVisible());
        type(Qt::Key_Escape);
        EXPECT_FALSE(f.isVisible());
    }
}

TEST_F(Keyboard, WhileDownloadingEnterPressesNothingAndEscapeCancels) {
    const QByteArray content = testBytes(2 * 1024 * 1024, 7);
    serveInstaller(kName, content);
    server.setPace(16 * 1024, 5);
    TfrmNewDownload& f = createActive();
    std::vector<QString> seen;
    // Keys typed in the middle of the transfer, as the user would while watching the bar.
    QTimer typist;
    typist.setInterval(5);
    int step = 0;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (!f.pnlDownloading->isVisible() || f.prgDownload->Position() == 0)
            return;
        if (step == 0) {
            // The downloading panel has no default button: the focus stays with the window
            // and Enter (held down, too) presses nothing.
            seen.push_back(focused()->objectName());
            QTest::keyClick(focused(), Qt::Key_Return);
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(focused(), &repeat);
            step = 1;
        } else if (step == 1) {
            EXPECT_TRUE(f.isVisible());
            QTest::keyClick(focused(), Qt::Key_Escape);
            step = 2;
            typist.stop();
        }
    });
    typist.start();
    type(Qt::Key_Return);
    EXPECT_EQ(step, 2);
    EXPECT_EQ(seen, std::vector<QString>{QStringLiteral("frmNewDownload")});
    EXPECT_FALSE(f.isVisible());
    // Stopped after its current block: the partial file stays for a later resume.
    const qint64 kept = readFile(target()).size();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, content.size());
    EXPECT_TRUE(dialogs.openedFiles.empty());
}

TEST_F(Keyboard, EveryClickableControlHasANameAndARole) {
    TfrmNewDownload& f = createHidden();
    const struct {
        QWidget* control;
        QAccessible::Role role;
        const char* name;
    } controls[] = {
        {f.btnFolder, QAccessible::Button, "Browse..."},
        {f.btnDownloadStart, QAccessible::Button, "Download"},
        {f.btnCancelDownload, QAccessible::Button, "Cancel"},
        {f.btnCancel, QAccessible::Button, "Cancel"},
        {f.imgOK, QAccessible::Button, "OK"},
        {f.btnMinimize, QAccessible::Button, "Minimize"},
        {f.btnClose, QAccessible::Button, "Close"},
        {f.lblDownloadProblem1, QAccessible::Link, "Direct Download Page"},
        {f.lblDownloadProblem2, QAccessible::Link, "Direct Download Page"},
        {f.prgDownload, QAccessible::ProgressBar, "Download progress"},
        {f.Label1, QAccessible::StaticText, "Norvane Game Downloader"},
        {f.edtSavePath, QAccessible::EditableText, "Save folder"},
        // The window itself is announced as a window, by its caption.
        {&f, QAccessible::Window, "DOWNLOAD : "},
    };
    for (const auto& c : controls)
        EXPECT_TRUE(describedAs(c.control, c.role, QString::fromLatin1(c.name))) << c.name;
    // The statistics are text that a screen reader reads as it is shown.
    f.lblDownloadSize->setCaption(QStringLiteral("1,5 MB / 12,0 MB"));
    f.lblDownloadSpeed->setCaption(QStringLiteral("300,00 KB/s"));
    f.lblDownloadTime->setCaption(QStringLiteral("00:00:35"));
    for (FormLabel* label : {f.lblDownloadSize, f.lblDownloadSpeed, f.lblDownloadTime})
        EXPECT_TRUE(describedAs(label, QAccessible::StaticText, label->text()))
            << label->objectName().toStdString();
    // The bar's values as the download sets them.
    f.prgDownload->setMax(4'000'000'000);
    f.prgDownload->setPosition(1'000'000'000);
    QAccessibleValueInterface* value =
        QAccessible::queryAccessibleInterface(f.prgDownload)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toLongLong(), 1'000'000'000);
    EXPECT_EQ(value->maximumValue().toLongLong(), 4'000'000'000);
    EXPECT_EQ(value->minimumValue().toLongLong(), 0);
}

TEST_F(Keyboard, StalledPanelFocusesRetryAndItsGoingLeavesCancelAlone) {
    const QByteArray content = testBytes(400000, 12);
    serveInstaller(kName, content);
    server.setCutAt(150000);
    TfrmNewDownload& f = createActive();
    type(Qt::Key_Return);
    ASSERT_TRUE(f.btnRetry->isVisible());
    EXPECT_EQ(focused(), f.btnRetry);
    // Tab on the stalled panel: the link, Retry, Cancel, then the title bar.
    type(Qt::Key_Tab);
    EXPECT_EQ(focused(), f.btnCancel);
    type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), f.btnRetry);

    // Still cut: Retry stalls again. While it ran, the focus was the window's, not Cancel's.
    QWidget* duringRetry = nullptr;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!duringRetry && f.btnRetry->isHidden())
            duringRetry = focused();
    });
    probe.start();
    type(Qt::Key_Space);
    probe.stop();
    EXPECT_EQ(duringRetry, &f);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(QFileInfo(target()).size(), 150000);
}
