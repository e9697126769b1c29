#include "cli/ProgressLine.h"

#include "cli/Commands.h"

#include <QByteArray>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QString joined(const QStringList& parts) {
    QStringList present;
    for (const QString& part : parts)
        if (!part.isEmpty())
            present << part;
    return present.join(QStringLiteral(" | "));
}

// The first width characters of text, never half a surrogate pair.
QString cut(const QString& text, int width) {
    if (text.size() <= width)
        return text;
    qsizetype end = qMax(0, width);
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

} // namespace

namespace {

// The columns a line may take: all but the last, where the cursor would wrap.
int lineWidth(std::FILE* out) {
    return qMax(1, terminalColumns(::fileno(out)) - 1);
}

} // namespace

QString fitProgressLine(const QString& received, const QString& rate, const QString& timeLeft,
                        const QString& silence, int width) {
    // Escaped as they will be printed, so that the width counts what the terminal shows.
    const QString r = escapeControls(received);
    const QString s = escapeControls(silence);
    const QStringList forms = {
        joined({r, escapeControls(rate), escapeControls(timeLeft), s}),
        joined({r, escapeControls(timeLeft), s}),
        joined({r, s}),
    };
    for (const QString& form : forms)
        if (form.size() <= width)
            return form;
    return cut(s.isEmpty() ? r : joined({s, r}), width);
}

QString plainProgressLine(const QString& received, const QString& rate, const QString& timeLeft) {
    return joined({received, rate, timeLeft});
}

int terminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int value = std::atoi(columns);
        if (value > 0)
            return value;
    }
    return 80;
}

ProgressLine::ProgressLine(bool enabled, std::FILE* out) : m_enabled(enabled), m_out(out) {}

void ProgressLine::draw(const QString& text) {
    const QByteArray bytes = "\r" + text.toUtf8() + "\033[K";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
    std::fflush(m_out);
    m_shown = true;
}

void ProgressLine::show(const QString& text) {
    // A text of its own stands until the next activity: no silence is counted meanwhile.
    m_lastActivityMs = -1;
    if (!m_enabled || text.isEmpty())
        return;
    draw(cut(escapeControls(text), lineWidth(m_out)));
}

void ProgressLine::showProgress(const QString& received, const QString& rate,
                                const QString& timeLeft, qint64 nowMs) {
    noteActivity(nowMs);
    if (!m_enabled)
        return;
    m_received = received;
    m_rate = rate;
    m_timeLeft = timeLeft;
    const QString text = fitProgressLine(received, rate, timeLeft, {}, lineWidth(m_out));
    if (!text.isEmpty())
        draw(text);
}

void ProgressLine::noteActivity(qint64 nowMs) {
    m_lastActivityMs = nowMs;
    m_silenceShownSeconds = -1;
}

void ProgressLine::showSilence(qint64 nowMs) {
    if (!m_enabled || m_lastActivityMs < 0)
        return;
    const qint64 silentMs = nowMs - m_lastActivityMs;
    const qint64 seconds = silentMs / 1000;
    if (silentMs < kSilenceShownAfterMs || seconds == m_silenceShownSeconds)
        return;
    m_silenceShownSeconds = seconds;
    const QString silence = QStringLiteral("no data for %1 s").arg(seconds);
    draw(fitProgressLine(m_received, m_rate, m_timeLeft, silence, lineWidth(m_out)));
}

void ProgressLine::clear() {
    if (m_shown)
        std::fputs("\r\033[K", m_out);
    m_shown = false;
}

void ProgressLine::finish() {
    if (m_shown)
        std::fputc('\n', m_out);
    m_shown = false;
}
