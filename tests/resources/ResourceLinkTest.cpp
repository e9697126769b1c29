// The window library's users (the program and the window tests) see the embedded resources
// without registering them by hand.
#include <QFile>
#include <gtest/gtest.h>

TEST(ResourceLink, WindowLibraryCarriesTheResources) {
    for (const char* path :
         {":/rcdata/IMGHOLLOWCROWN_DOWNLOAD", ":/rcdata/SECTOR9BANNER", ":/form/imgTop.png",
          ":/form/prgDownload_bar.bmp", ":/icons/nvrdownload_32.png"})
        EXPECT_TRUE(QFile::exists(QLatin1String(path))) << path;
}
