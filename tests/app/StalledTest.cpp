// A transfer that stops short: the reason in one sentence, and Retry.
#include "AppTestSupport.h"
#include "app/FormWidgets.h"
#include "app/StalledReason.h"
#include "controls/ALProgressBar.h"
#include "controls/ImageButton.h"
#include "platform/LocalFile.h"
#include "transfer/InternetErrors.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

TEST(StalledReason, OneSentenceForEachKindOfFailure) {
    const StallPlace roomy{QStringLiteral("/home/ana/Norvane Games"), 50'000'000'000, true};
    const StallPlace full{QStringLiteral("/home/ana/Norvane Games"), 4096, true};
    const StallPlace locked{QStringLiteral("/media/cd/Games"), 50'000'000'000, false};
    const QString writeFailed = QStringLiteral(
        "Não foi possível gravar no arquivo \"/home/ana/Norvane Games/GameSetup.exe\": x.");
    const struct {
        QString status;
        StallPlace place;
        QString reason;
    } cases[] = {
        {internetErrorText(12029), roomy,
         QStringLiteral("The download server refused the connection.")},
        {internetErrorText(12031), roomy,
         QStringLiteral("The connection to the download server was reset.")},
        {internetErrorText(12030), roomy,
         QStringLiteral("The connection to the download server was reset.")},
        {internetErrorText(12007), roomy,
         QStringLiteral("The download server could not be found.")},
        {internetErrorText(12002), roomy,
         QStringLiteral("The download server stopped answering and the connection timed out.")},
        {internetErrorText(12152), roomy,
         QStringLiteral("The download server sent an answer that could not be understood.")},
        {internetErrorText(12045), roomy,
         QStringLiteral("The secure connection to the download server could not be trusted.")},
        {internetErrorText(12004), roomy,
         QStringLiteral("The download stopped because of a network error (12004).")},
        {QStringLiteral("<<< HTTP 503 - Resposta inesperada do servidor. >>>"), roomy,
         QStringLiteral("The download server gave an unexpected answer (HTTP status 503).")},
        {QStringLiteral("<<< HTTP 206 - O servidor enviou um trecho diferente do pedido. >>>"),
         roomy, QStringLiteral("The download server gave an unexpected answer (HTTP status 206).")},
        {QStringLiteral("<<< O arquivo no servidor mudou durante o download. >>>"), roomy,
         QStringLiteral("The installer on the server changed during the download.")},
        {QStringLiteral("<<< O servidor encerrou a conexão 3 vezes seguidas sem enviar dados. >>>"),
         roomy,
         QStringLiteral("The download server closed the connection again and again before the "
                        "installer was complete.")},
        {QStringLiteral("O arquivo \"/home/ana/Norvane Games/GameSetup.exe\" está em uso por "
                        "outro processo."),
         roomy, QStringLiteral("The installer file is in use by another program.")},
        {writeFailed, full,
         QStringLiteral("The disk that holds the folder \"/home/ana/Norvane Games\" is full.")},
        {writeFailed, locked,
         QStringLiteral("The folder \"/media/cd/Games\" cannot be written to.")},
        {writeFailed, roomy,
         QStringLiteral("The installer could not be written to the folder \"/home/ana/Norvane "
                        "Games\".")},
        {QStringLiteral("Verificando tamanho do download..."), roomy,
         QStringLiteral("The download stopped before the installer was complete.")},
        {QString(), roomy,
         QStringLiteral("The download stopped before the installer was complete.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stalledReason(c.status, c.place), c.reason) << c.status.toStdString();
}

namespace {

const QString kName = QStringLiteral("GameSetup.exe");

} // namespace

class Stalled : public FormFixture {
protected:
    QString target() const { return saveFolder() + QLatin1Char('/') + kName; }

    // Downloads from `fileUrl` over a partial file (held by another writer, until the next
    // download, if `holdFile`), answering Yes to resume; the figures of an earlier moment are
    // frozen on screen.
    TfrmNewDownload& downloadOverAPartialFile(const QString& fileUrl, bool holdFile) {
        holder.reset();
        dialogs.messages.clear();
        dialogs.nextAnswers.clear();
        QDir().mkpath(saveFolder());
        writeFile(target(), "partial");
        server.setConfig(configDocument(fileUrl, QStringLiteral("http://127.0.0.1/manual.html")));
        if (holdFile)
            holder = std::make_unique<LocalFile>(target(), LocalFile::Mode::Write);
        TfrmNewDownload& f = create();
        dialogs.nextAnswers.push_back(MsgResult::Yes);
        f.lblDownloadSpeedTemp->setCaption(QStringLiteral("512 KB/s"));
        f.lblDownloadTimeTemp->setCaption(QStringLiteral("00:01:10"));
        click(f.btnDownloadStart);
        return f;
    }

    // The downloading panel after a stall: the reason in a sentence (the transfer's own text in
    // its tooltip), Retry and Cancel.
    static void expectReasonAndRetry(TfrmNewDownload& f, const QString& reason) {
        EXPECT_TRUE(f.pnlDownloading->isVisible());
        EXPECT_EQ(f.lblDownloadStatus->text(), reason);
        EXPECT_TRUE(f.lblDownloadStatus->isVisible());
        EXPECT_EQ(f.lblDownloadStatus->toolTip(), f.Downloader.lastStatus().trimmed());
        EXPECT_TRUE(f.btnRetry->isVisible());
        EXPECT_TRUE(f.btnCancel->isVisible());
    }
    // A while after the stall: the figures cleared, the partial file untouched.
    void expectFiguresClearedAndFileKept(TfrmNewDownload& f) {
        QTest::qWait(250); // two ticks of the statistics timer
        EXPECT_TRUE(f.lblDownloadSpeed->text().isEmpty());
        EXPECT_TRUE(f.lblDownloadTime->text().isEmpty());
        EXPECT_EQ(readFile(target()), QByteArray("partial"));
        EXPECT_TRUE(dialogs.openedFiles.isEmpty());
    }

    std::unique_ptr<LocalFile> holder;
};

TEST_F(Stalled, ReasonInASentenceFiguresClearedAndRetryOffered) {
    const QString refused =
        QStringLiteral("http://127.0.0.1:%1/files/%2").arg(closedPort()).arg(kName);
    const QString missing = server.fileUrl(QStringLiteral("Other.exe"));
    const QString ours = server.fileUrl(kName);
    const struct {
        const char* what;
        QString fileUrl;
        bool holdFile; // another writer holds the partial file
        QString reason;
    } cases[] = {
        {"refused", refused, false, QStringLiteral("The download server refused the connection.")},
        {"not on the server", missing, false,
         QStringLiteral("The download server gave an unexpected answer (HTTP status 404).")},
        {"in use", ours, true, QStringLiteral("The installer file is in use by another program.")},
    };
    serveInstaller(kName, testBytes(50000, 31));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TfrmNewDownload& f = downloadOverAPartialFile(c.fileUrl, c.holdFile);
        expectReasonAndRetry(f, c.reason);
        expectFiguresClearedAndFileKept(f);
    }
}

TEST_F(Stalled, EnterRetriesFromTheBytesOnDiskToTheWholeFile) {
    const QByteArray content = testBytes(400000, 32);
    serveInstaller(kName, content);
    // Every answer ends at the same place: the transfer stops there, short of the end.
    server.setCutAt(150000);
    TfrmNewDownload& f = create();

    click(f.btnDownloadStart);

    ASSERT_TRUE(f.btnRetry->isVisible());
    EXPECT_EQ(QFileInfo(target()).size(), 150000);
    EXPECT_FALSE(f.lblDownloadStatus->text().isEmpty());

    // The server mends; Enter on the stalled panel is Retry.
    server.setCutAt(-1);
    const size_t before = server.fileRequests().size();
    QTest::keyClick(&f, Qt::Key_Return);

    EXPECT_TRUE(f.pnlDownloadFinish->isVisible());
    EXPECT_EQ(readFile(target()), content);
    const auto seen = server.fileRequests();
    ASSERT_GT(seen.size(), before);
    EXPECT_EQ(seen.back().header("range"), "bytes=150000-");
    EXPECT_FALSE(f.lblDownloadStatus->isVisible());
    EXPECT_FALSE(f.btnRetry->isVisibleTo(&f));
    EXPECT_EQ(dialogs.openedFiles, QStringList{target()});
    // A new file: no question, and no other box.
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Stalled, EnterPressesRetryOnlyWhenStalled) {
    // On the ready panel Enter is Download; with nothing stalled Retry never shows.
    serveInstaller(kName, testBytes(1000, 33));
    TfrmNewDownload& f = create();
    QTest::keyClick(&f, Qt::Key_Return);
    EXPECT_TRUE(f.pnlDownloadFinish->isVisible());
    EXPECT_TRUE(f.btnRetry->isHidden());
    EXPECT_EQ(server.fileRequests().size(), 2u);
}
