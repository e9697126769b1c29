#include "transfer/FormatSettings.h"

#include "transfer/TransferStats.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

struct ConversionCase {
    const char* qt;
    char16_t separator;
    const char* ours;
    bool upperMarker;
};

// Qt's long time formats as its locales give them: the zone goes with its spaces and brackets,
// hours, minutes and seconds take our letters, other text is kept (quoted where it holds
// letters).
const ConversionCase kConversions[] = {
    {"h:mm:ss AP t", u':', "h:nn:ss ampm", true},
    {"HH:mm:ss t", u':', "hh:nn:ss", false},
    {"t HH:mm:ss", u':', "hh:nn:ss", false},
    {"H:mm:ss (t)", u':', "h:nn:ss", false},
    {"H.mm.ss t", u'.', "h:nn:ss", false},
    {"HH 'h' mm 'min' ss 's' t", u':', "hh \"h\" nn \"min\" ss \"s\"", false},
    {"H:mm:ss 'ч'. t", u':', "h:nn:ss ч.", false},
    {"AP h시 m분 s초 t", u':', "ampm h시 n분 s초", true},
    {"h:mm:ss ap t", u':', "h:nn:ss ampm", false},
    {"h:mm:ss AP, t", u':', "h:nn:ss ampm", true},
    {"HH:mm:ss, t", u':', "hh:nn:ss", false},
    {"Bh:mm:ss [t]", u':', "ampmh:nn:ss", true},
    {"HH:mm:ss.zzz tttt", u':', "hh:nn:ss.zzz", false},
    {"HH:mm:ss 'o''clock' t", u':', "hh:nn:ss \"o'clock\"", false},
};

TEST(LongTimeFormat, ConvertsQtFormats) {
    for (const ConversionCase& c : kConversions) {
        bool upper = true;
        EXPECT_EQ(longTimeFormatFromQt(QString::fromUtf8(c.qt), QChar(c.separator), &upper),
                  QString::fromUtf8(c.ours))
            << c.qt;
        if (QString::fromUtf8(c.ours).contains(QLatin1String("ampm"))) {
            EXPECT_EQ(upper, c.upperMarker) << c.qt;
        }
    }
}

struct LocaleCase {
    const char* locale;
    const char* elapsed40s; // "Tempo decorrido: ..." after 40 seconds
    const char* amount;     // the remaining amount label of the worked example
};

// The settings Qt's locale data give, end to end through the label texts.
const LocaleCase kLocales[] = {
    {"en_US", "Tempo decorrido: 12:00:40 AM s", "307,200.00 KB (85.71%)"},
    {"de_DE", "Tempo decorrido: 00:00:40 s", "307.200,00 KB (85,71%)"},
    {"pt_BR", "Tempo decorrido: 00:00:40 s", "307.200,00 KB (85,71%)"},
    {"fi_FI", "Tempo decorrido: 0.00.40 s", "307\u00a0200,00 KB (85,71%)"},
    {"fr_CA", "Tempo decorrido: 00 h 00 min 40 s s", "307\u00a0200,00 KB (85,71%)"},
    {"fa_IR", "Tempo decorrido: 0:00:40 s", nullptr},
    {"zh_CN", "Tempo decorrido: 00:00:40 s", "307,200.00 KB (85.71%)"},
};

TEST(FormatSettings, FromQtLocales) {
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.locale);
        const FormatSettings fs = FormatSettings::fromLocale(QLocale(QString::fromUtf8(c.locale)));
        EXPECT_EQ(elapsedText(40'000, fs), QString::fromUtf8(c.elapsed40s));
        if (c.amount) {
            EXPECT_EQ(remainingText(52'428'800, 367'001'600, fs), QString::fromUtf8(c.amount));
        }
    }
}

// Whether a text holds each of these parts.
::testing::AssertionResult holdsAll(const QString& text, const QStringList& parts) {
    for (const QString& part : parts) {
        if (!text.contains(part))
            return ::testing::AssertionFailure()
                   << text.toStdString() << " lacks " << part.toStdString();
    }
    return ::testing::AssertionSuccess();
}

// Whether a text holds none of these parts (empty ones aside).
::testing::AssertionResult holdsNone(const QString& text, const QStringList& parts) {
    for (const QString& part : parts) {
        if (!part.isEmpty() && text.contains(part))
            return ::testing::AssertionFailure()
                   << text.toStdString() << " holds " << part.toStdString();
    }
    return ::testing::AssertionSuccess();
}

// Every locale Qt knows: the elapsed time shows its hours, minutes and seconds and nothing of a
// time zone; past a day it shows the total hours and no marker.
TEST(FormatSettings, EveryLocaleShowsTheElapsedTime) {
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyCountry);
    ASSERT_GT(locales.size(), 100);
    const qint64 ms = (3 * 3600 + 25 * 60 + 47) * 1000LL;
    const qint64 longMs = (30 * 3600 + 25 * 60 + 47) * 1000LL;
    const QStringList zones = {QStringLiteral("UTC"), QStringLiteral("GMT"), QStringLiteral("CET"),
                               QDateTime::currentDateTime().timeZoneAbbreviation()};
    for (const QLocale& locale : locales) {
        SCOPED_TRACE(locale.name().toStdString());
        const FormatSettings fs = FormatSettings::fromLocale(locale);
        const QString text = elapsedText(ms, fs);
        EXPECT_TRUE(
            holdsAll(text, {QStringLiteral("3"), QStringLiteral("25"), QStringLiteral("47")}));
        EXPECT_TRUE(holdsNone(text, zones));
        const QString longText = elapsedText(longMs, fs);
        EXPECT_TRUE(holdsAll(longText, {QStringLiteral("30")}));
        // A locale without a 12-hour clock has no marker to leave out.
        EXPECT_TRUE(holdsNone(longText, {fs.timeAMString, fs.timePMString}));
    }
}

} // namespace
