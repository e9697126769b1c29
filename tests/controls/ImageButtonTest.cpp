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

// The pictures are given made, or as sources made when first needed.
enum class Given { Made, Lazily };

// A window with one button at (50, 50); the mouse goes through the window as the platform's
// input would, so Qt's own grab and enter/leave rules apply. Lazily given pictures count how
// often they are made.
class ButtonWindow {
public:
    explicit ButtonWindow(bool withDisablePicture = true, Given given = Given::Made) {
        top.resize(200, 200);
        button = new TImageButton(&top);
        button->move(50, 50);
        button->resize(40, 40);
        give(dtUp, solid(kUp), given);
        give(dtOver, solid(kOver), given);
        give(dtDown, solid(kDown), given);
        if (withDisablePicture)
            give(dtDisable, solid(kDisable), given);
        QObject::connect(button, &TImageButton::OnClick, [this] { ++clicks; });
        top.show();
        exposed = QTest::qWaitForWindowExposed(&top);
        moveTo(kOutside);
    }
    ~ButtonWindow() {
        if (held)
            release();
    }

    void give(TDrawType look, const QPixmap& picture, Given given) {
        if (given == Given::Lazily) {
            button->setPictureSource(look, [this, look, picture] {
                ++made[look];
                return picture;
            });
            return;
        }
        switch (look) {
        case dtUp:
            button->setPictureUp(picture);
            break;
        case dtOver:
            button->setPictureOver(picture);
            break;
        case dtDown:
            button->setPictureDown(picture);
            break;
        case dtDisable:
            button->setPictureDisable(picture);
            break;
        }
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
    int made[4] = {}; // by TDrawType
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

void apply(ButtonWindow& w, Step step) {
    using S = Step;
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

void runMachineCase(const MachineCase& c, Given given) {
    ButtonWindow w(c.withDisablePicture, given);
    ASSERT_TRUE(w.exposed);
    for (Step step : c.steps)
        apply(w, step);
    const QColor expected = c.shown.isValid() ? c.shown : w.top.palette().color(QPalette::Window);
    EXPECT_EQ(w.onScreen(), expected);
    EXPECT_EQ(w.button->DrawType(), c.look);
    EXPECT_EQ(w.clicks, c.clicks);
}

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
        for (Given given : {Given::Made, Given::Lazily}) {
            SCOPED_TRACE(given == Given::Made ? "pictures given made" : "pictures given lazily");
            SCOPED_TRACE(c.name);
            runMachineCase(c, given);
        }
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

// The colour on screen, and how often the up, over, down and disabled pictures were made.
::testing::AssertionResult showsAndMade(ButtonWindow& w, const QColor& colour,
                                        const std::vector<int>& made) {
    const QColor shown = w.onScreen();
    const std::vector<int> counts{w.made[dtUp], w.made[dtOver], w.made[dtDown], w.made[dtDisable]};
    if (shown == colour && counts == made)
        return ::testing::AssertionSuccess();
    auto result = ::testing::AssertionFailure()
                  << "shows " << shown.name().toStdString() << ", made";
    for (int n : counts)
        result << ' ' << n;
    return result;
}

// Lazily given pictures are made when their look first shows (or a getter asks), once each.
TEST(ImageButton, LazyPicturesMadeWhenFirstNeeded) {
    using S = Step;
    ButtonWindow w(true, Given::Lazily);
    ASSERT_TRUE(w.exposed);
    const struct {
        std::vector<Step> steps;
        QColor shown;
        std::vector<int> made;
    } stages[] = {
        {{}, kUp, {1, 0, 0, 0}},
        {{S::In}, kOver, {1, 1, 0, 0}},
        {{S::Press}, kDown, {1, 1, 1, 0}},
        {{S::Release, S::Out, S::In, S::Press, S::Release}, kUp, {1, 1, 1, 0}},
    };
    for (size_t i = 0; i < std::size(stages); ++i) {
        for (Step step : stages[i].steps)
            apply(w, step);
        EXPECT_TRUE(showsAndMade(w, stages[i].shown, stages[i].made)) << "stage " << i;
    }
    EXPECT_EQ(w.clicks, 2);

    // A getter makes what it is asked for.
    EXPECT_FALSE(w.button->pictureDecoded(dtDisable));
    EXPECT_EQ(w.button->PictureDisable().toImage().pixelColor(0, 0), kDisable);
    EXPECT_TRUE(w.button->pictureDecoded(dtDisable));
    EXPECT_EQ(w.made[dtDisable], 1);
}

// Pictures with detail (one drawn at twice the pixels) look the same given either way, at rest,
// under the pointer and pressed.
TEST(ImageButton, LazyPicturesShowTheSamePixels) {
    auto detailed = [](int seed, qreal ratio) {
        QImage image(QSize(40, 40) * ratio, QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgba(x * 6, y * 6, (x * y * seed) % 256, 128 + x + y));
        }
        image.setDevicePixelRatio(ratio);
        return QPixmap::fromImage(image);
    };
    const std::pair<TDrawType, QPixmap> pictures[] = {
        {dtUp, detailed(3, 2.0)}, {dtOver, detailed(5, 1.0)}, {dtDown, detailed(7, 1.0)}};
    // The window and the picture shown: at rest, under the pointer, pressed. One window at a
    // time has the pointer.
    auto shots = [&pictures](Given given) {
        std::vector<QImage> seen;
        ButtonWindow w(false, given);
        EXPECT_TRUE(w.exposed);
        for (const auto& [look, picture] : pictures)
            w.give(look, picture, given);
        auto shoot = [&] {
            seen.push_back(w.top.grab().toImage());
            seen.push_back(w.button->Picture().toImage());
        };
        shoot();
        w.moveTo(ButtonWindow::kInside);
        shoot();
        w.press();
        shoot();
        return seen;
    };
    const std::vector<QImage> made = shots(Given::Made);
    const std::vector<QImage> lazy = shots(Given::Lazily);
    ASSERT_EQ(made.size(), lazy.size());
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_TRUE(made[i] == lazy[i]) << "shot " << i;
    EXPECT_NE(made[0], made[2]);
    EXPECT_NE(made[2], made[4]);
}

// An AutoSize button given picture lazily, with its size told or not: its size before and after
// the picture is made, and how often it was made before anything asked for the picture.
void checkLazySize(const QPixmap& picture, bool toldSize, QSize size, int madeForSize) {
    int made = 0;
    TImageButton button;
    TImageButton::PictureSize tell;
    if (toldSize)
        tell = [picture] { return picture.isNull() ? QSize() : picture.size(); };
    button.setPictureSource(
        dtUp,
        [&made, picture] {
            ++made;
            return picture;
        },
        tell);
    button.setAutoSize(true);
    EXPECT_EQ(button.size(), size);
    EXPECT_EQ(made, madeForSize);
    EXPECT_EQ(button.Picture().isNull(), picture.isNull());
    EXPECT_EQ(button.PictureUp().size(), picture.size());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(button.size(), size);
}

// AutoSize takes the size a source tells without making the picture; without one, or for a
// picture that fails, it behaves as with the picture given made.
TEST(ImageButton, LazySizeWhereAsked) {
    const QPixmap picture = solid(kUp, QSize(110, 27));
    const struct {
        const char* name;
        QPixmap picture;
        bool toldSize;
        QSize size;
        int madeForSize;
    } cases[] = {
        {"size told", picture, true, QSize(110, 27), 0},
        {"size not told", picture, false, QSize(110, 27), 1},
        {"fails, size unknown", QPixmap(), true, QSize(105, 105), 0},
        {"fails, size not told", QPixmap(), false, QSize(105, 105), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        checkLazySize(c.picture, c.toldSize, c.size, c.madeForSize);
    }
}

// A source that makes nothing: the button shows nothing, as with a null picture given.
TEST(ImageButton, LazyPictureThatFailsShowsNothing) {
    for (Given given : {Given::Made, Given::Lazily}) {
        SCOPED_TRACE(given == Given::Made ? "given made" : "given lazily");
        ButtonWindow w(true, Given::Made);
        ASSERT_TRUE(w.exposed);
        w.give(dtOver, QPixmap(), given);
        w.moveTo(ButtonWindow::kInside);
        EXPECT_EQ(w.onScreen(), w.top.palette().color(QPalette::Window));
        EXPECT_TRUE(w.button->Picture().isNull());
        EXPECT_EQ(w.button->DrawType(), dtOver);
        w.press();
        EXPECT_EQ(w.onScreen(), kDown);
    }
}

} // namespace
