#pragma once

#include <QChar>
#include <QString>

class QLocale;

// The user's number and time conventions, as the progress texts use them. Filled from the
// locale by fromLocale(); tests build one by hand so their texts do not depend on the machine.
struct FormatSettings {
    QChar decimalSeparator = u'.';
    QChar thousandSeparator = u',';
    QChar timeSeparator = u':';
    // Long time format in our pattern letters: h/hh hours, n/nn minutes, s/ss seconds,
    // "ampm" the morning/afternoon marker (12-hour clock when present), quoted text literal.
    QString longTimeFormat = QStringLiteral("hh:nn:ss");
    QString timeAMString = QStringLiteral("AM");
    QString timePMString = QStringLiteral("PM");

    // Settings of the user's current locale (QLocale::system()).
    static FormatSettings fromLocale();
    // Settings of the given locale.
    static FormatSettings fromLocale(const QLocale& locale);
};

// Qt's long time format (letters H, h, m, s, z, AP/ap, t, quoted text) in our pattern letters,
// given the time separator the locale uses. The time zone is left out together with the spaces
// or brackets around it; the separator becomes ":"; other text is kept, quoted where it could
// be read as a pattern letter. `upperMarker` tells whether the marker is written in capitals.
QString longTimeFormatFromQt(const QString& qtFormat, QChar timeSeparator, bool* upperMarker);
