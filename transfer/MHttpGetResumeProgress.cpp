// Figures and label texts after each written block, and the remote size label.
#include "platform/Clock.h"
#include "transfer/MHttpGetResume.h"
#include "transfer/TransferStats.h"

#include <exception>

void TMHttpGetResume::CalcularEstatisticas(qint64 position) {
    // Elapsed time from the monotonic clock: it neither wraps nor drops whole days, and it
    // does not jump when the wall clock is set.
    const qint64 elapsedMs = m_clock->monotonicMs() - m_inicioMonotonicoMs;
    TransferFigures f;
    f.taxaTransf = FTaxaTransf;
    f.tempoEstimado = FTempoEstimado;
    updateTransferFigures(f, elapsedMs, FBytesRecebidos, FTamanhoArquivo, position);
    FtDecorrido = f.tempoDecorrido;
    H = f.h;
    M = f.m;
    Sec = f.sec;
    MS = f.ms;
    FTempoDownload = f.tempoDownload;
    FTaxaTransf = f.taxaTransf;
    FTempoEstimado = f.tempoEstimado;
}

void TMHttpGetResume::AtualizarProgresso(qint64 position) {
    try {
        if (FProgressBar)
            FProgressBar->setPosition(position);
        if (FLblRecebido)
            FLblRecebido->setCaption(recebidoText(position, FTamanhoArquivo, m_formatSettings));
        if (FLblRestante)
            FLblRestante->setCaption(restanteText(position, FTamanhoArquivo, m_formatSettings));
        if (FLblTempoDecorrido) {
            const qint64 elapsedMs = qint64(Sec) * 1000 + MS;
            FLblTempoDecorrido->setCaption(tempoDecorridoText(elapsedMs, m_formatSettings));
        }
        if (FLblTempoRestante)
            FLblTempoRestante->setCaption(tempoRestanteText(FTempoEstimado, m_formatSettings));
        if (FLblTaxaTransf)
            FLblTaxaTransf->setCaption(taxaText(FTaxaTransf, m_formatSettings));
        if (FProgress)
            FProgress(this);
        ProcessMessages();
    } catch (const std::exception& e) {
        InformarStatus(QString::fromUtf8(e.what()));
    }
}

void TMHttpGetResume::EscreverTotal() {
    if (FLblTotal)
        FLblTotal->setCaption(totalText(FTamanhoArquivo, m_formatSettings));
}
