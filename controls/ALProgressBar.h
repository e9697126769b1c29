#pragma once

#include "controls/TColor.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>
#include <stdexcept>

enum TProgressDirection { pdLeftToRight, pdRightToLeft, pdBottomToTop, pdTopToBottom };
enum TBarColorStyle { cs1Color, cs2Colors, cs3Colors };

// Raised by GradientColor for a step outside 1..m.
class ERangeError : public std::range_error {
public:
    using std::range_error::range_error;
};

class ALProgressBarPrivate;

// Painted progress bar: a tiled bar picture (or colour runs, or one colour) uncovered from the
// start edge up to the position, a two-colour one-pixel frame and an optional centred text.
// The whole image is composed off screen; paintEvent only puts it on screen.
class TALProgressBar : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TALProgressBar)
    Q_PROPERTY(TColor BackgroundColor READ BackgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(QImage BarBitmap READ BarBitmap WRITE setBarBitmap)
    Q_PROPERTY(TColor BarColor1 READ BarColor1 WRITE setBarColor1)
    Q_PROPERTY(TColor BarColor2 READ BarColor2 WRITE setBarColor2)
    Q_PROPERTY(TColor BarColor3 READ BarColor3 WRITE setBarColor3)
    Q_PROPERTY(TBarColorStyle BarColorStyle READ BarColorStyle WRITE setBarColorStyle)
    Q_PROPERTY(TColor BorderColor1 READ BorderColor1 WRITE setBorderColor1)
    Q_PROPERTY(TColor BorderColor2 READ BorderColor2 WRITE setBorderColor2)
    Q_PROPERTY(TProgressDirection Direction READ Direction WRITE setDirection)
    Q_PROPERTY(qint64 Max READ Max WRITE setMax)
    Q_PROPERTY(qint64 Min READ Min WRITE setMin)
    Q_PROPERTY(bool Percentage READ Percentage WRITE setPercentage)
    Q_PROPERTY(qint64 Position READ Position WRITE setPosition)
    Q_PROPERTY(QString PosTextPrefix READ PosTextPrefix WRITE setPosTextPrefix)
    Q_PROPERTY(QString PosTextSuffix READ PosTextSuffix WRITE setPosTextSuffix)
    Q_PROPERTY(bool ShowBorder READ ShowBorder WRITE setShowBorder)
    Q_PROPERTY(bool ShowPosText READ ShowPosText WRITE setShowPosText)
    Q_PROPERTY(TColor FontColor READ FontColor WRITE setFontColor)
    Q_PROPERTY(QImage BarBitmapHiDpi READ BarBitmapHiDpi WRITE setBarBitmapHiDpi)
public:
    explicit TALProgressBar(QWidget* parent = nullptr);
    ~TALProgressBar() override;

    TColor BackgroundColor() const;
    void setBackgroundColor(TColor v);
    // The owned bar picture itself; changing it in place shows at the next paint that is not
    // caused by a position change.
    QImage& BarBitmap();
    void setBarBitmap(const QImage& v);
    TColor BarColor1() const;
    void setBarColor1(TColor v);
    TColor BarColor2() const;
    void setBarColor2(TColor v);
    TColor BarColor3() const;
    void setBarColor3(TColor v);
    TBarColorStyle BarColorStyle() const;
    void setBarColorStyle(TBarColorStyle v);
    TColor BorderColor1() const;
    void setBorderColor1(TColor v);
    TColor BorderColor2() const;
    void setBorderColor2(TColor v);
    TProgressDirection Direction() const;
    void setDirection(TProgressDirection v);
    qint64 Max() const;
    void setMax(qint64 v);
    qint64 Min() const;
    void setMin(qint64 v);
    bool Percentage() const;
    void setPercentage(bool v);
    qint64 Position() const;
    void setPosition(qint64 v);
    QString PosTextPrefix() const;
    void setPosTextPrefix(const QString& v);
    QString PosTextSuffix() const;
    void setPosTextSuffix(const QString& v);
    bool ShowBorder() const;
    void setShowBorder(bool v);
    bool ShowPosText() const;
    void setShowPosText(bool v);
    // Colour of the position text; the widget's QFont is the text's font (a font change
    // recomposes the bar).
    TColor FontColor() const;
    void setFontColor(TColor v);

    // The position text as it is drawn when ShowPosText is on: prefix, number, suffix.
    QString posText() const;
    // How often the cached bar picture (tiles or colour runs) was rebuilt, and how often the
    // image was composed; both only grow.
    quint64 barPictureBuilds() const;
    quint64 compositions() const;

    // Colour of step k of m between a and b (both resolved with palette).
    static TColor GradientColor(TColor a, TColor b, int k, int m, const QPalette& palette);

    // The image as last composed (what the screen shows after the next paint).
    const QImage& composedImage() const;

    // High-density screens. The bar picture drawn at more pixels (its device pixel ratio says
    // how many), tiled instead of BarBitmap where the screen's ratio is above 1; empty: the
    // ordinary picture enlarged.
    const QImage& BarBitmapHiDpi() const;
    void setBarBitmapHiDpi(const QImage& v);
    // The image composed at a device pixel ratio above 1: the same bar, fill, frame and text,
    // with the fill, the frame and the text at the screen's own resolution. Brought up to
    // date from the state of the last composition.
    const QImage& composedImageAt(qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool recompose(bool rebuild, bool scheduleUpdate = true);
    void rebuildBarPicture(int width, int height, const QPalette& palette);

    const std::unique_ptr<ALProgressBarPrivate> d;
};
