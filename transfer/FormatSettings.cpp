#include "transfer/FormatSettings.h"

#include <QLocale>

namespace {

// One piece of a Qt time format: a field (its letter and length) or literal text.
struct Piece {
    QChar letter; // 0 for literal text
    int length = 0;
    QString text;
};

bool isFieldLetter(QChar c) {
    return c == u'h' || c == u'H' || c == u'm' || c == u's' || c == u'z' || c == u'a' ||
           c == u'A' || c == u't' || c == u'B';
}

QList<Piece> splitQtFormat(const QString& format) {
    QList<Piece> pieces;
    auto literal = [&](QStringView text) {
        if (pieces.isEmpty() || !pieces.back().letter.isNull())
            pieces.append({QChar(), 0, {}});
        pieces.back().text += text;
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            // Quoted text; two quotes stand for one quote, inside or outside quoted text.
            if (i + 1 < format.size() && format[i + 1] == u'\'') {
                literal(u"'");
                i += 2;
                continue;
            }
            qsizetype j = i + 1;
            QString text;
            while (j < format.size()) {
                if (format[j] == u'\'') {
                    if (j + 1 < format.size() && format[j + 1] == u'\'') {
                        text += u'\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += format[j++];
            }
            literal(text);
            i = j + 1;
        } else if (isFieldLetter(c)) {
            // "AP"/"ap" is the marker as one field; a lone "A"/"a" is the same marker.
            qsizetype n = 1;
            if ((c == u'A' || c == u'a') && i + 1 < format.size() &&
                format[i + 1].toLower() == u'p') {
                n = 2;
            } else {
                while (i + n < format.size() && format[i + n] == c)
                    ++n;
            }
            pieces.append({c, int(n), {}});
            i += n;
        } else {
            literal(QStringView(&format.constData()[i], 1));
            ++i;
        }
    }
    return pieces;
}

bool isOpening(QChar c) {
    return c.isSpace() || c == u'(' || c == u'[' || c == u',';
}
bool isClosing(QChar c) {
    return c.isSpace() || c == u')' || c == u']';
}

// The zone fields and what surrounds only them ("(t)", " t", ", t") are left out.
void dropZone(QList<Piece>& pieces) {
    for (qsizetype i = 0; i < pieces.size();) {
        if (pieces[i].letter != u't') {
            ++i;
            continue;
        }
        if (i > 0 && pieces[i - 1].letter.isNull()) {
            QString& before = pieces[i - 1].text;
            while (!before.isEmpty() && isOpening(before.back()))
                before.chop(1);
        }
        if (i + 1 < pieces.size() && pieces[i + 1].letter.isNull()) {
            QString& after = pieces[i + 1].text;
            qsizetype k = 0;
            while (k < after.size() && isClosing(after[k]))
                ++k;
            after.remove(0, k);
        }
        pieces.removeAt(i);
    }
    // Spaces left at either end.
    if (!pieces.isEmpty() && pieces.front().letter.isNull()) {
        QString& t = pieces.front().text;
        qsizetype k = 0;
        while (k < t.size() && t[k].isSpace())
            ++k;
        t.remove(0, k);
    }
    if (!pieces.isEmpty() && pieces.back().letter.isNull()) {
        QString& t = pieces.back().text;
        while (!t.isEmpty() && t.back().isSpace())
            t.chop(1);
    }
}

// Literal text in our letters: anything our formatter could read as a field (ASCII letters,
// ":", quotes) goes inside quotes.
void appendLiteral(QString& out, const QString& text) {
    QString quoted;
    auto flush = [&] {
        if (quoted.isEmpty())
            return;
        const QChar q = quoted.contains(u'"') ? u'\'' : u'"';
        out += q;
        out += quoted;
        out += q;
        quoted.clear();
    };
    for (const QChar c : text) {
        if (c == u':' || c == u'"' || c == u'\'' || (c.unicode() < 128 && c.isLetter())) {
            if ((c == u'"' && quoted.contains(u'\'')) || (c == u'\'' && quoted.contains(u'"')))
                flush();
            quoted += c;
        } else {
            flush();
            out += c;
        }
    }
    flush();
}

// The character between the hours and the minutes of a Qt time format, if it is one.
QChar separatorOf(const QString& qtFormat) {
    const QList<Piece> pieces = splitQtFormat(qtFormat);
    for (qsizetype i = 0; i + 2 < pieces.size(); ++i) {
        if (pieces[i].letter.toLower() == u'h' && pieces[i + 1].letter.isNull() &&
            pieces[i + 2].letter == u'm') {
            const QString& sep = pieces[i + 1].text;
            if (sep.size() == 1 && !sep[0].isLetterOrNumber() && !sep[0].isSpace())
                return sep[0];
        }
    }
    return QChar();
}

} // namespace

QString longTimeFormatFromQt(const QString& qtFormat, QChar timeSeparator, bool* upperMarker) {
    QList<Piece> pieces = splitQtFormat(qtFormat);
    dropZone(pieces);
    QString out;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.letter.isNull()) {
            // The separator between two fields becomes ours; other text stays as it is.
            const bool betweenFields = i > 0 && i + 1 < pieces.size();
            if (betweenFields && p.text.size() == 1 && p.text[0] == timeSeparator)
                out += u':';
            else
                appendLiteral(out, p.text);
            continue;
        }
        const QChar lower = p.letter.toLower();
        const int width = qMin(p.length, 2);
        if (lower == u'h') {
            out += QString(width, u'h');
        } else if (lower == u'm') {
            out += QString(width, u'n');
        } else if (lower == u's') {
            out += QString(width, u's');
        } else if (lower == u'z') {
            out += p.length >= 3 ? QStringLiteral("zzz") : QStringLiteral("z");
        } else if (lower == u'a' || p.letter == u'B') {
            // "B", the period of the day in newer locale data, stands for the marker too.
            out += QStringLiteral("ampm");
            if (upperMarker && lower == u'a')
                *upperMarker = p.letter == u'A';
        }
    }
    return out;
}

FormatSettings FormatSettings::fromLocale() {
    return fromLocale(QLocale::system());
}

FormatSettings FormatSettings::fromLocale(const QLocale& locale) {
    FormatSettings fs;
    const QString decimal = locale.decimalPoint();
    if (!decimal.isEmpty())
        fs.decimalSeparator = decimal[0];
    const QString group = locale.groupSeparator();
    if (!group.isEmpty())
        fs.thousandSeparator = group[0];

    // The short format shows the separator most plainly ("AP h:mm" where the long one reads
    // "AP h시 m분 s초 t"); the long one is the fallback.
    QChar sep = separatorOf(locale.timeFormat(QLocale::ShortFormat));
    if (sep.isNull())
        sep = separatorOf(locale.timeFormat(QLocale::LongFormat));
    if (!sep.isNull())
        fs.timeSeparator = sep;

    bool upper = true;
    fs.longTimeFormat =
        longTimeFormatFromQt(locale.timeFormat(QLocale::LongFormat), fs.timeSeparator, &upper);
    fs.timeAMString = upper ? locale.amText().toUpper() : locale.amText().toLower();
    fs.timePMString = upper ? locale.pmText().toUpper() : locale.pmText().toLower();
    return fs;
}
