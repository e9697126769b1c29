// The window on a screen of device pixel ratio 2: pictures drawn at twice the pixels where
// they exist, the same layout in logical pixels. This executable runs at scale 2 (set before
// the application object is made).
#include "AppTestSupport.h"
#include "app/FormWidgets.h"
#include "app/HiDpiPictures.h"
#include "controls/ALProgressBar.h"
#include "controls/ImageButton.h"

#include <QBuffer>
#include <QTest>

namespace {

const bool kScaled = qputenv("QT_SCALE_FACTOR", "2");

} // namespace

using HiDpiWindow = FormFixture;

TEST_F(HiDpiWindow, PicturesAtTwiceThePixelsInTheSameLayout) {
    ASSERT_TRUE(kScaled);
    const QColor sharpHeader(10, 200, 90);
    writeFile(resources() + QStringLiteral("IMGHOLLOWCROWN_DOWNLOAD@2x"),
              pngOf(QSize(1000, 240), sharpHeader));
    TfrmNewDownload& f = create();
    ASSERT_EQ(f.devicePixelRatioF(), 2.0);

    // Every picture of the window comes at ratio 2 and covers the logical size of the
    // ordinary one.
    for (TImageButton* b : {f.btnClose, f.btnMinimize, f.btnFolder, f.btnDownloadStart,
                            f.btnCancelDownload, f.btnCancel, f.imgOK}) {
        EXPECT_EQ(b->PictureUp().devicePixelRatio(), 2.0) << b->accessibleName().toStdString();
        EXPECT_EQ(b->PictureOver().devicePixelRatio(), 2.0);
        EXPECT_EQ(b->PictureDown().devicePixelRatio(), 2.0);
    }
    EXPECT_EQ(f.btnDownloadStart->size(), QSize(110, 27));
    EXPECT_EQ(f.imgOK->size(), QSize(90, 27));
    EXPECT_EQ(f.btnClose->size(), QSize(17, 17));
    EXPECT_EQ(f.imgTop->pixmap().devicePixelRatio(), 2.0);
    EXPECT_EQ(f.imgGame->pixmap().devicePixelRatio(), 2.0);
    EXPECT_EQ(f.prgDownload->BarBitmapHiDpi().size(), QSize(740, 24));

    // On screen: the frame, the sharper header, the save-path box, all where they were.
    const QImage shot = f.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(1000, 760));
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(999, 759), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(500, 200), sharpHeader);
    EXPECT_EQ(shot.pixelColor(2 * 250, 2 * 300), QColor(76, 82, 86));
    EXPECT_EQ(shot.pixelColor(2 * 19, 2 * 203), QColor(45, 45, 45));
    EXPECT_EQ(shot.pixelColor(2 * 21, 2 * 205), QColor(Qt::white));
}

TEST_F(HiDpiWindow, CompanionOfTheWrongSizeIsNotUsed) {
    writeFile(resources() + QStringLiteral("IMGHOLLOWCROWN_DOWNLOAD@2x"),
              pngOf(QSize(900, 240), Qt::green));
    TfrmNewDownload& f = create();
    EXPECT_EQ(f.imgGame->pixmap().devicePixelRatio(), 1.0);
    EXPECT_EQ(f.imgGame->pixmap().size(), QSize(500, 120));
}

TEST(HiDpiPictures, CompanionNames) {
    EXPECT_EQ(hiDpiName(QStringLiteral(":/form/imgTop.png")),
              QStringLiteral(":/form/imgTop@2x.png"));
    EXPECT_EQ(hiDpiName(QStringLiteral(":/rcdata/IMGSECTOR9_DOWNLOAD")),
              QStringLiteral(":/rcdata/IMGSECTOR9_DOWNLOAD@2x"));
    EXPECT_EQ(hiDpiName(QStringLiteral("/a.b/name")), QStringLiteral("/a.b/name@2x"));
    EXPECT_EQ(hiDpiName(QStringLiteral("/a/.hidden")), QStringLiteral("/a/.hidden@2x"));
}
