#include "controls/ImageButton.h"

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

const QColor kUp(200, 0, 0);
const QColor kOver(0, 200, 0);
const QColor kDown(0, 0, 200);
const QColor kDisable(90, 90, 90);
const QColor kNewUp(200, 200, 0);
const QColor kNewDown(0, 200, 200);

QPixmap solid(const QColor& colour, QSize size = QSize(40, 40)) {
    QPixmap pixmap(size);
    pixmap.fill(colour);
    return pixmap;
}

// A window with one button at (50, 50); the mouse goes through the window as the platform's
// input would, so Qt's own grab and enter/leave rules apply.
class ButtonWindow {
public:
    explicit ButtonWindow(bool withDisablePicture = true) {
        top.resize(200, 200);
        button = new TImageButton(&top);
        button->move(50, 50);
        button->resize(40, 40);
        button->setPictureUp(solid(kUp));
        button->setPictureOver(solid(kOver));
        button->setPictureDown(solid(kDown));
        if (withDisablePicture)
            button->setPictureDisable(solid(kDisable));
        QObject::connect(button, &TImageButton::OnClick, [this] { ++clicks; });
        top.show();
        exposed = QTest::qWaitForWindowExposed(&top);
        moveTo(kOutside);
    }
    ~ButtonWindow() {
        if (held)
            release();
    }

    QWindow* window() { return top.windowHandle(); }
    void moveTo(QPoint p) {
        pointer = p;
        QTest::mouseMove(window(), p);
        QApplication::processEvents();
    }
    void press() {
        held = true;
        QTest::mousePress(window(), Qt::LeftButton, {}, pointer);
        QApplication::processEvents();
    }
    void release() {
        held = false;
        QTest::mouseRelease(window(), Qt::LeftButton, {}, pointer);
        QApplication::processEvents();
    }
    void doubleClick() {
        QTest::mouseDClick(window(), Qt::LeftButton, {}, pointer);
        QApplication::processEvents();
    }
    // The colour on screen in the middle of the button.
    QColor onScreen() { return top.grab().toImage().pixelColor(70, 70); }

    static constexpr QPoint kInside{70, 70};
    static constexpr QPoint kOutside{150, 150};

    QWidget top;
    TImageButton* button = nullptr;
    bool exposed = false;
    bool held = false;
    QPoint pointer;
    int clicks = 0;
};

enum class Step {
    In,
    Out,
    Press,
    Release,
    DoubleClick,
    Disable,
    Enable,
    WriteUp,
    WriteDown,
    WriteOver,
    WriteDisable,
    CallMouseLeave
};

struct MachineCase {
    const char* name;
    std::vector<Step> steps;
    QColor shown; // invalid: nothing shown
    TDrawType look;
    int clicks;
    bool withDisablePicture = true;
};

TEST(ImageButton, StateMachine) {
    using S = Step;
    const MachineCase cases[] = {
        {"hover", {S::In}, kOver, dtOver, 0},
        {"hover and leave", {S::In, S::Out}, kUp, dtUp, 0},
        {"press", {S::In, S::Press}, kDown, dtDown, 0},
        {"click leaves the up picture under the pointer",
         {S::In, S::Press, S::Release},
         kUp,
         dtUp,
         1},
        {"over again only after leave and enter",
         {S::In, S::Press, S::Release, S::Out, S::In},
         kOver,
         dtOver,
         1},
        {"out while held keeps down", {S::In, S::Press, S::Out}, kDown, dtDown, 0},
        {"back in while held keeps down", {S::In, S::Press, S::Out, S::In}, kDown, dtDown, 0},
        {"release outside: up, no click", {S::In, S::Press, S::Out, S::Release}, kUp, dtUp, 0},
        {"release outside, then enter",
         {S::In, S::Press, S::Out, S::Release, S::In},
         kOver,
         dtOver,
         0},
        {"out and back in, release inside: one click",
         {S::In, S::Press, S::Out, S::In, S::Release},
         kUp,
         dtUp,
         1},
        {"double-click: one click", {S::In, S::DoubleClick}, kUp, dtUp, 1},
        {"disabled", {S::Disable}, kDisable, dtDisable, 0},
        {"disabled ignores pointer and button",
         {S::Disable, S::In, S::Press, S::Release, S::Out},
         kDisable,
         dtDisable,
         0},
        {"disabled without a disabled picture shows nothing",
         {S::In, S::Disable},
         QColor(),
         dtDisable,
         0,
         false},
        {"enabled again", {S::Disable, S::Enable}, kUp, dtUp, 0, false},
        {"enabled written while hovered", {S::In, S::Enable}, kUp, dtUp, 0},
        {"up written while hovered shows at once", {S::In, S::WriteUp}, kNewUp, dtOver, 0},
        {"then leave keeps the new up", {S::In, S::WriteUp, S::Out}, kNewUp, dtUp, 0},
        {"then press shows down", {S::In, S::WriteUp, S::Press}, kDown, dtDown, 0},
        {"up written while disabled", {S::Disable, S::WriteUp}, kDisable, dtDisable, 0},
        {"down written while pressed waits", {S::In, S::Press, S::WriteDown}, kDown, dtDown, 0},
        {"until the next press",
         {S::In, S::Press, S::WriteDown, S::Release, S::Press},
         kNewDown,
         dtDown,
         1},
        {"over written while hovered waits", {S::In, S::WriteOver}, kOver, dtOver, 0},
        {"disable picture written while enabled", {S::WriteDisable}, kUp, dtUp, 0},
        {"disable picture written while disabled",
         {S::Disable, S::WriteDisable},
         kNewUp,
         dtDisable,
         0},
        {"MouseLeave called while hovered", {S::In, S::CallMouseLeave}, kUp, dtUp, 0},
    };
    for (const MachineCase& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonWindow w(c.withDisablePicture);
        ASSERT_TRUE(w.exposed);
        for (Step step : c.steps) {
            switch (step) {
            case S::In:
                w.moveTo(ButtonWindow::kInside);
                break;
            case S::Out:
                w.moveTo(ButtonWindow::kOutside);
                break;
            case S::Press:
                w.press();
                break;
            case S::Release:
                w.release();
                break;
            case S::DoubleClick:
                w.doubleClick();
                break;
            case S::Disable:
                w.button->setEnabled(false);
                break;
            case S::Enable:
                w.button->setEnabled(true);
                break;
            case S::WriteUp:
                w.button->setPictureUp(solid(kNewUp));
                break;
            case S::WriteDown:
                w.button->setPictureDown(solid(kNewDown));
                break;
            case S::WriteOver:
                w.button->setPictureOver(solid(kNewDown));
                break;
            case S::WriteDisable:
                w.button->setPictureDisable(solid(kNewUp));
                break;
            case S::CallMouseLeave:
                w.button->MouseLeave();
                break;
            }
        }
        const QColor expected =
            c.shown.isValid() ? c.shown : w.top.palette().color(QPalette::Window);
        EXPECT_EQ(w.onScreen(), expected);
        EXPECT_EQ(w.button->DrawType(), c.look);
        EXPECT_EQ(w.clicks, c.clicks);
    }
}

TEST(ImageButton, HandlersRunBeforeTheLookChanges) {
    ButtonWindow w;
    ASSERT_TRUE(w.exposed);
    std::vector<std::pair<const char*, TDrawType>> seen;
    QColor onScreenDuringClick;
    auto record = [&](const char* name) { seen.emplace_back(name, w.button->DrawType()); };
    QObject::connect(w.button, &TImageButton::OnMouseEnter, [&] { record("enter"); });
    QObject::connect(w.button, &TImageButton::OnMouseLeave, [&] { record("leave"); });
    QObject::connect(w.button, &TImageButton::OnMouseDown, [&] { record("down"); });
    QObject::connect(w.button, &TImageButton::OnMouseUp, [&] { record("up"); });
    QObject::connect(w.button, &TImageButton::OnDblClick, [&] { record("dblclick"); });
    QObject::connect(w.button, &TImageButton::OnClick, [&] {
        record("click");
        // What a modal dialog opened here would have behind it.
        onScreenDuringClick = w.onScreen();
    });

    w.moveTo(ButtonWindow::kInside);
    w.doubleClick();
    w.moveTo(ButtonWindow::kOutside);

    const std::vector<std::pair<const char*, TDrawType>> expected = {
        {"enter", dtUp},    {"down", dtOver}, {"click", dtDown}, {"up", dtDown},
        {"dblclick", dtUp}, {"down", dtUp},   {"up", dtUp},      {"leave", dtUp}};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_STREQ(seen[i].first, expected[i].first) << i;
        EXPECT_EQ(seen[i].second, expected[i].second) << i;
    }
    EXPECT_EQ(onScreenDuringClick, kDown);
    EXPECT_EQ(w.clicks, 1);
}

TEST(ImageButton, SizeFromThePictureWhereAsked) {
    TImageButton button;
    EXPECT_EQ(button.size(), QSize(105, 105));
    EXPECT_TRUE(button.Picture().isNull());
    button.setPictureUp(solid(kUp, QSize(17, 17)));
    EXPECT_EQ(button.size(), QSize(105, 105));

    button.setAutoSize(true);
    EXPECT_EQ(button.size(), QSize(17, 17));
    button.setPictureUp(solid(kUp, QSize(110, 27)));
    EXPECT_EQ(button.size(), QSize(110, 27));
    button.setEnabled(false); // an empty picture keeps the size
    EXPECT_TRUE(button.Picture().isNull());
    EXPECT_EQ(button.size(), QSize(110, 27));
}

} // namespace
