#include "transfer/TransferStats.h"

#include "transfer/NumberFormat.h"

namespace {

const NumberPattern& pattern(int which) {
    static const NumberPattern patterns[] = {
        NumberPattern(u"###,###,##0.00 KB"), NumberPattern(u"###,###,##0"),
        NumberPattern(u"###,###,##0 MB"),    NumberPattern(u"##0%"),
        NumberPattern(u"##,###,##0.00"),     NumberPattern(u"0.00 Kb/s"),
    };
    return patterns[which];
}
enum { Total, Megabytes, MegabytesUnit, Percent, Amount, Rate };

constexpr double kKB = 1024.0;
constexpr double kMB = 1048576.0;

} // namespace

void updateTransferFigures(TransferFigures& f, qint64 elapsedMs, qint64 bytesRecebidos,
                           qint64 tamanhoArquivo, qint64 position) {
    const qint64 ms = qMax<qint64>(elapsedMs, 0);
    f.tempoDecorrido = double(ms) / 86400000.0;
    const qint64 seconds = ms / 1000;
    f.h = quint32(seconds / 3600);
    f.m = quint32((seconds / 60) % 60);
    f.ms = quint32(ms % 1000);
    f.sec = quint32(seconds);
    f.tempoDownload = double(f.sec) + double(f.ms) / 1000.0;
    if (f.tempoDownload > 0) {
        f.taxaTransf = double(bytesRecebidos) / kKB / f.tempoDownload;
        f.tempoEstimado = double(tamanhoArquivo - position) / kKB / f.taxaTransf;
    }
}

QString totalText(qint64 tamanhoArquivo, const FormatSettings& fs) {
    return pattern(Total).format(double(tamanhoArquivo) / kKB, fs);
}

QString recebidoText(qint64 position, qint64 tamanhoArquivo, const FormatSettings& fs) {
    QString out;
    out.reserve(40);
    pattern(Megabytes).appendTo(out, double(position) / kMB, fs);
    out += QLatin1String(" MB / ");
    pattern(MegabytesUnit).appendTo(out, double(tamanhoArquivo) / kMB, fs);
    out += QLatin1String(" (");
    pattern(Percent).appendTo(out, double(position) / double(tamanhoArquivo) * 100.0, fs);
    out += u')';
    return out;
}

QString restanteText(qint64 position, qint64 tamanhoArquivo, const FormatSettings& fs) {
    const double left = double(tamanhoArquivo - position);
    QString out;
    out.reserve(40);
    pattern(Amount).appendTo(out, left / kKB, fs);
    out += QLatin1String(" KB (");
    pattern(Amount).appendTo(out, left / double(tamanhoArquivo) * 100.0, fs);
    out += QLatin1String("%)");
    return out;
}

QString tempoDecorridoText(qint64 elapsedMs, const FormatSettings& fs) {
    QString out;
    out.reserve(40);
    out += QLatin1String("Tempo decorrido: ");
    appendDuration(out, elapsedMs, fs.longTimeFormat, fs);
    out += QLatin1String(" s");
    return out;
}

QString tempoRestanteText(double tempoEstimado, const FormatSettings& fs) {
    QString out;
    out.reserve(24);
    appendDuration(out, secondsToMilliseconds(tempoEstimado), u"hh:nn:ss", fs);
    out += QLatin1String(" Remaining");
    return out;
}

QString taxaText(double taxaTransf, const FormatSettings& fs) {
    return pattern(Rate).format(taxaTransf, fs);
}
