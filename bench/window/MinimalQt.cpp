// The smallest Qt Widgets program that shows a window of our size: the yardstick for start-up
// time and memory. Ends as soon as its window is exposed, or after `hold` seconds.
#include <QApplication>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setFixedSize(500, 380);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    if (argc > 1)
        QTest::qWait(std::atoi(argv[1]) * 1000);
    return 0;
}
