// The smallest Qt Widgets program that shows a window of our size: the yardstick for start-up
// time and memory. Ends as soon as its window is exposed.
//   bench_minimal_qt          an empty window
//   bench_minimal_qt label    the same window showing one line of text, which makes Qt load its
//                             font database as every window with text must
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool withText = argc > 1 && std::strcmp(argv[1], "label") == 0;
    QLabel window;
    if (withText)
        window.setText(QStringLiteral("Norvane Game Downloader"));
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setFixedSize(500, 380);
    window.show();
    return QTest::qWaitForWindowExposed(&window) ? 0 : 1;
}
