#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>

// The texts of the progress line fitted to a width: the received amount, the rate and the time
// left joined by " | ", dropping the rate, then the time left, when they do not fit; then the
// received amount cut. With a silence text (the server has sent nothing for a while) that text
// stands beside the received amount, or first when even that does not fit.
QString fitProgressLine(const QString& received, const QString& rate, const QString& timeLeft,
                        const QString& silence, int width);

// The progress line of a log: the texts joined by " | ", whatever their length.
QString plainProgressLine(const QString& received, const QString& rate, const QString& timeLeft);

// How many columns the terminal on fd has: its window size, else $COLUMNS, else 80.
int terminalColumns(int fd);

// The one-line display of nvrdl get on a terminal: rewritten in place, fitted to the
// terminal's width (one column is left free, so the cursor never wraps), cleared before a
// status text. When the server has been silent for two seconds or more, the line says for how
// long, once a second.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled, std::FILE* out = stderr);

    // A text of its own (the countdown before a restart), cut to the width.
    void show(const QString& text);
    // The progress texts (empty ones are left out); the silence clock starts again.
    void showProgress(const QString& received, const QString& rate, const QString& timeLeft,
                      qint64 nowMs);
    // Something happened (a block, a status text, a countdown step): the silence clock starts
    // again.
    void noteActivity(qint64 nowMs);
    // Called while the transfer waits: shows the silence once it lasts two seconds.
    void showSilence(qint64 nowMs);
    void clear();
    void finish();

    static constexpr qint64 kSilenceShownAfterMs = 2000;

private:
    void draw(const QString& text);

    bool m_enabled;
    std::FILE* m_out;
    bool m_shown = false;
    qint64 m_lastActivityMs = -1;
    qint64 m_silenceShownSeconds = -1;
    QString m_received;
    QString m_rate;
    QString m_timeLeft;
};
