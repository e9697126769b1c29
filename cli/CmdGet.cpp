// nvrdl get: the transfer component without a window. Status texts go to stderr; on a terminal a
// progress line made from the component's label texts is kept up to date under them.
#include "cli/Commands.h"
#include "platform/Clock.h"
#include "transfer/Bindings.h"
#include "transfer/MHttpGetResume.h"

#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int usage(const char* problem) {
    std::fprintf(stderr, "nvrdl get: %s\n", problem);
    std::fputs("usage: nvrdl get URL FILE [--auto-retry] [--wait SECONDS] [--max-restarts N]\n",
               stderr);
    return 2;
}

// The one-line display on a terminal: rewritten in place, cleared before a status text.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : m_enabled(enabled) {}

    void show(const QString& text) {
        if (!m_enabled || text.isEmpty())
            return;
        std::fprintf(stderr, "\r%s\033[K", text.toLocal8Bit().constData());
        std::fflush(stderr);
        m_shown = true;
    }
    void clear() {
        if (m_shown)
            std::fputs("\r\033[K", stderr);
        m_shown = false;
    }
    void finish() {
        if (m_shown)
            std::fputc('\n', stderr);
        m_shown = false;
    }

private:
    bool m_enabled;
    bool m_shown = false;
};

// The countdown before an automatic restart, shown on the progress line.
class CountdownCaption final : public ICaptionTarget {
public:
    explicit CountdownCaption(ProgressLine& line) : m_line(line) {}
    void setCaption(const QString& text) override {
        m_line.show(QStringLiteral("Reconectando em ") + text);
    }

private:
    ProgressLine& m_line;
};

bool parseNumber(const QString& text, int& value) {
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

} // namespace

int cmdGet(const QStringList& args) {
    QStringList positional;
    bool autoRetry = false;
    int wait = 15;
    int maxRestarts = 5;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--auto-retry")) {
            autoRetry = true;
        } else if (a == QLatin1String("--wait") || a == QLatin1String("--max-restarts")) {
            int value = 0;
            if (i + 1 >= args.size() || !parseNumber(args[i + 1], value))
                return usage("a number must follow --wait and --max-restarts");
            (a == QLatin1String("--wait") ? wait : maxRestarts) = value;
            ++i;
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage("unknown option");
        } else {
            positional << a;
        }
    }
    if (positional.size() != 2)
        return usage("give the address and the local file");
    if (maxRestarts < 0)
        return usage("--max-restarts must not be negative");

    // A file size limit must fail the write, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);

    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    ProgressLine line(terminal);
    CaptionHolder recebido;
    CaptionHolder taxa;
    CaptionHolder tempoRestante;
    CountdownCaption countdown(line);

    TMHttpGetResume downloader;
    downloader.setMURL(positional[0]);
    downloader.setMArquivoLocal(positional[1]);
    downloader.setMAutoReconectar(autoRetry);
    downloader.setMTempoAutoReconectar(wait);
    downloader.setMVezesAutoReconectar(maxRestarts);
    // The labels only feed the progress line: without a terminal nothing needs their texts.
    if (terminal) {
        downloader.setMLblRecebido(&recebido);
        downloader.setMLblTaxaTransferencia(&taxa);
        downloader.setMLblTempoRestante(&tempoRestante);
        downloader.setMLblTempoAutoRecon(&countdown);
    }

    downloader.setMOnStatus([&line](TMHttpGetResume*, const QString& text) {
        line.clear();
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });

    // Without a window there is little to pump: Qt's queue is served every 50 ms, not after
    // every 8 KiB block.
    IClock& clock = systemClock();
    qint64 lastPump = -1;
    downloader.setMessagePump([&clock, &lastPump] {
        const qint64 now = clock.monotonicMs();
        if (lastPump < 0 || now - lastPump >= 50) {
            lastPump = now;
            QCoreApplication::processEvents();
        }
    });

    // The window refreshes its labels every 100 ms; so does the progress line.
    qint64 lastShown = -1;
    const auto progressText = [&] {
        QStringList parts;
        for (const CaptionHolder* c : {&recebido, &taxa, &tempoRestante})
            if (!c->caption.isEmpty())
                parts << c->caption;
        return parts.join(QStringLiteral(" | "));
    };
    if (terminal) {
        downloader.setMOnProgress([&](TMHttpGetResume* sender) {
            const qint64 now = clock.monotonicMs();
            if (lastShown >= 0 && now - lastShown < 100 &&
                sender->MTotalRecebido() != sender->MTamanhoArquivo())
                return;
            lastShown = now;
            line.show(progressText());
        });
    }

    bool concluido = false;
    bool erro = false;
    downloader.setMOnConcluido([&](TMHttpGetResume* sender) {
        concluido = true;
        erro = sender->MErro();
    });

    downloader.IniciarDownload();
    line.finish();
    return concluido && !erro ? 0 : 1;
}
