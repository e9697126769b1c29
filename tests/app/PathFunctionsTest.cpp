// The path functions, the address check and the hidden bar's 64-bit scaling.
#include "app/PathFunctions.h"

#include "app/AppError.h"
#include "app/TargetAdapters.h"

#include <QProgressBar>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(PathFunctions, FileNameIsTheLastSegmentOfThePath) {
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://cdn.example/files/setup.exe", "setup.exe"},
        {"http://cdn.example/GameSetup.exe?v=3", "GameSetup.exe"},
        {"http://cdn.example/Setup.exe?x=.jar", "Setup.exe"},
        {"http://cdn.example/Setup.exe#/../a.jar", "Setup.exe"},
        {"http://cdn.example/get?file=/x/Setup.exe", "get"},
        {"http://cdn.example/a%2Fb.exe", "a%2Fb.exe"},
        {"http://setup.exe", ""},
        {"http://setup.exe?/x.exe", ""},
        {"setup.exe", "setup.exe"},
        {"http://cdn.example/files/", ""},
        {"http://cdn.example/a\\b\\setup.exe", "setup.exe"},
        {"http://cdn.example/files/..", ".."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileNameFromURL(QString::fromUtf8(c.url)), QString::fromUtf8(c.name)) << c.url;
}

TEST(PathFunctions, PlainFileNamesOnly) {
    EXPECT_TRUE(isPlainFileName(QStringLiteral("GameSetup.exe")));
    EXPECT_TRUE(isPlainFileName(QStringLiteral("..setup.exe")));
    EXPECT_TRUE(isPlainFileName(QStringLiteral("setup.exe?x=%2F..%2F")));
    for (const QString& bad :
         {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
          QStringLiteral("a\\b"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")})
        EXPECT_FALSE(isPlainFileName(bad)) << bad.toStdString();
}

TEST(PathFunctions, InstallerNamesArePlainAndEndInExe) {
    for (const char* good : {"GameSetup.exe", "SETUP.EXE", "a.Exe", "setup.jar.exe"})
        EXPECT_TRUE(isInstallerFileName(QString::fromUtf8(good))) << good;
    for (const char* bad : {"", ".exe", "setup.jar", "setup.exe.jar", "setup.exe?x=.jar",
                            "setup.exe ", "setup", "setup.ex", "../setup.exe", "a\\setup.exe"})
        EXPECT_FALSE(isInstallerFileName(QString::fromUtf8(bad))) << bad;
}

TEST(PathFunctions, OnlyHttpAndHttpsPagesAreWebPages) {
    for (const char* good :
         {"http://cdn.example/manual.html", "https://cdn.example/x?y=1", "HTTP://cdn.example/"})
        EXPECT_TRUE(isWebPageAddress(QString::fromUtf8(good))) << good;
    for (const char* bad :
         {"", "file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "ftp://cdn.example/x",
          "http://", "cdn.example/manual.html", "smb://server/share"})
        EXPECT_FALSE(isWebPageAddress(QString::fromUtf8(bad))) << bad;
}

TEST(PathFunctions, FoldersOfThisDesktop) {
    const QString temp = GetTempFolder();
    EXPECT_TRUE(temp.endsWith(QLatin1Char('/')));
    const QString documents = GetMyDocumentsFolder();
    EXPECT_EQ(documents, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_FALSE(documents.endsWith(QLatin1Char('/')));
    EXPECT_EQ(fileNamePart(QStringLiteral("/home/u/Norvane Games/GameSetup.exe")),
              QStringLiteral("GameSetup.exe"));
    EXPECT_EQ(folderPart(QStringLiteral("/home/u/Norvane Games/GameSetup.exe")),
              QStringLiteral("/home/u/Norvane Games/"));
}

TEST(HiddenProgressBar, SizesOf2GiBAndMoreAreScaledIntoTheBar) {
    QProgressBar bar;
    ProgressBarTarget target(&bar);
    target.setMax(1000);
    target.setPosition(250);
    EXPECT_EQ(bar.maximum(), 1000);
    EXPECT_EQ(bar.value(), 250);

    const qint64 big = qint64(5) << 30; // 5 GiB
    target.setMax(big);
    target.setPosition(big / 2);
    EXPECT_GT(bar.maximum(), 0);
    EXPECT_NEAR(double(bar.value()) / bar.maximum(), 0.5, 1e-6);
    target.setPosition(big);
    EXPECT_EQ(bar.value(), bar.maximum());
}
