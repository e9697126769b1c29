// Figures and label texts after each written block, and the remote size label.
#include "platform/Clock.h"
#include "transfer/MHttpGetResume.h"
#include "transfer/TransferStats.h"

#include <exception>

void TMHttpGetResume::CalcularEstatisticas(qint64 position) {
    // Elapsed time from the monotonic clock: it neither wraps nor drops whole days, and it
    // does not jump when the wall clock is set.
    m_agoraMs = m_clock->monotonicMs();
    const qint64 elapsedMs = m_agoraMs - m_inicioMonotonicoMs;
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
        const bool completo = m_progressPumpIntervalMs <= 0 || position == FTamanhoArquivo ||
                              m_agoraMs - m_ultimoBombeamentoMs >= m_progressPumpIntervalMs;
        if (completo) {
            m_progressoPendente = false;
            EscreverProgresso(position);
        } else {
            // Nothing can look at the bar or the labels before the next pump or status text.
            m_progressoPendente = true;
            m_posicaoPendente = position;
        }
        if (FProgress)
            FProgress(this);
        if (completo)
            ProcessMessages();
    } catch (const std::exception& e) {
        InformarStatus(QString::fromUtf8(e.what()));
    }
}

void TMHttpGetResume::EscreverProgresso(qint64 position) {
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
}

// The bar position and texts of the last block, when its step left them for later. The
// figures they are made from are still that block's: only blocks change them.
void TMHttpGetResume::EscreverProgressoPendente() {
    if (!m_progressoPendente)
        return;
    m_progressoPendente = false;
    try {
        EscreverProgresso(m_posicaoPendente);
    } catch (const std::exception& e) {
        InformarStatus(QString::fromUtf8(e.what()));
    }
}

void TMHttpGetResume::EscreverTotal() {
    if (FLblTotal)
        FLblTotal->setCaption(totalText(FTamanhoArquivo, m_formatSettings));
}
