// The finish with the real signature check: programs signed at test time with real tools.
#include "AppTestSupport.h"
#include "app/FormWidgets.h"
#include "controls/ImageButton.h"
#include "tests/signature/SignatureFixtures.h"

#include <QFileInfo>

namespace {

const QString kName = QStringLiteral("GameSetup.exe");

} // namespace

class SignedInstaller : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        const SignatureFixtures& fixtures = SignatureFixtures::instance();
        ASSERT_TRUE(fixtures.ok()) << fixtures.error().toStdString();
        SignatureVerifierOptions options;
        options.useSystemStore = false;
        options.extraAnchorPemFiles = {fixtures.caFile()};
        m_real = std::make_unique<AuthenticodeVerifier>(options);
    }
    // Downloads the named fixture program through the window with the real check.
    TfrmNewDownload& download(const QString& fixture) {
        serveInstaller(kName, readFile(SignatureFixtures::instance().file(fixture)));
        FormSetup s = setup();
        s.verifier = m_real.get();
        form = std::make_unique<TfrmNewDownload>(s);
        form->show();
        click(form->btnDownloadStart);
        return *form;
    }
    QString target() const { return saveFolder() + QLatin1Char('/') + kName; }

    std::unique_ptr<AuthenticodeVerifier> m_real;
};

TEST_F(SignedInstaller, SignedByATrustedPublisherIsOpened) {
    TfrmNewDownload& f = download(QStringLiteral("valid"));
    EXPECT_TRUE(f.pnlDownloadFinish->isVisible());
    EXPECT_EQ(dialogs.openedFiles, QStringList{target()});
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SignedInstaller, DamagedOrUntrustedIsNotOpened) {
    for (const QString& fixture :
         {QStringLiteral("body-changed"), QStringLiteral("untrusted-ca"), QStringLiteral("text")}) {
        dialogs.messages.clear();
        dialogs.nextAnswers.push_back(MsgResult::Yes);
        QFile::remove(target());
        TfrmNewDownload& f = download(fixture);

        EXPECT_TRUE(f.pnlDownloadFinish->isVisible()) << fixture.toStdString();
        EXPECT_TRUE(dialogs.openedFiles.isEmpty()) << fixture.toStdString();
        ASSERT_EQ(dialogs.messages.size(), 1u) << fixture.toStdString();
        EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Warning);
        // Deleted on the user's word, so the next run downloads it afresh.
        EXPECT_FALSE(QFileInfo::exists(target())) << fixture.toStdString();
    }
}
