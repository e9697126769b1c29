// main() for the test executables: the Qt application object first, then GoogleTest.
#include <QtGlobal>
#include <gtest/gtest.h>

#ifdef NVR_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

// Sanitizer settings travel with the executables, so a test run by hand behaves as under ctest.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=1";
}
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1";
}
// Allocations made inside the system libraries that a real display brings in (fonts, D-Bus, X11)
// are not ours. No Qt library is listed, nor glib, whose main loop runs every event under Qt's
// default dispatcher: a leak made in a slot, a timer or an event handler has their frames in its
// stack and must be reported. tests/e2e/lsan.supp gives the real programs the same list. The
// tests need no suppression of their own today; add one only for a named Qt-internal
// allocation, never for a whole library.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n"
           "leak:libdbus\n"
           "leak:libX11\n"
           "leak:libxcb\n";
}

int main(int argc, char** argv) {
    // Widget tests never need a display, also when ctest lists them at build time.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Where the sources and the build are, for tests that need fixtures or built programs.
    if (qEnvironmentVariableIsEmpty("NVR_SOURCE_DIR"))
        qputenv("NVR_SOURCE_DIR", NVR_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("NVR_BINARY_DIR"))
        qputenv("NVR_BINARY_DIR", NVR_BINARY_DIR);
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
