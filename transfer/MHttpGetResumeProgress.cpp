// Figures and label texts after each written block, and the remote size label.
#include "platform/os/Clock.h"
#include "transfer/MHttpGetResume.h"
#include "transfer/TransferStats.h"

#include <exception>

void TMHttpGetResume::computeFigures(qint64 position) {
    // Elapsed time from the monotonic clock: it neither wraps nor drops whole days, and it
    // does not jump when the wall clock is set.
    m_nowMs = m_clock->monotonicMs();
    const qint64 elapsedMs = m_nowMs - m_attemptStartMs;
    TransferFigures f;
    f.rateKBps = FTaxaTransf;
    f.secondsLeft = FTempoEstimado;
    updateTransferFigures(f, elapsedMs, FBytesRecebidos, FTamanhoArquivo, position);
    FtDecorrido = f.elapsedDays;
    H = f.hours;
    M = f.minutes;
    Sec = f.seconds;
    MS = f.milliseconds;
    FTempoDownload = f.elapsedSeconds;
    FTaxaTransf = f.rateKBps;
    FTempoEstimado = f.secondsLeft;
}

void TMHttpGetResume::AtualizarProgresso(qint64 position) {
    try {
        const bool writeNow = m_progressPumpIntervalMs <= 0 || position == FTamanhoArquivo ||
                              m_nowMs - m_lastPumpMs >= m_progressPumpIntervalMs;
        if (writeNow) {
            m_progressPending = false;
            writeProgress(position);
        } else {
            // Nothing can look at the bar or the labels before the next pump or status text.
            m_progressPending = true;
            m_pendingPosition = position;
        }
        if (FProgress)
            FProgress(this);
        if (writeNow)
            processMessages();
    } catch (const std::exception& e) {
        InformarStatus(QString::fromUtf8(e.what()));
    }
}

void TMHttpGetResume::writeProgress(qint64 position) {
    if (FProgressBar)
        FProgressBar->setPosition(position);
    if (FLblRecebido)
        FLblRecebido->setCaption(receivedText(position, FTamanhoArquivo, m_formatSettings));
    if (FLblRestante)
        FLblRestante->setCaption(remainingText(position, FTamanhoArquivo, m_formatSettings));
    if (FLblTempoDecorrido) {
        const qint64 elapsedMs = qint64(Sec) * 1000 + MS;
        FLblTempoDecorrido->setCaption(elapsedText(elapsedMs, m_formatSettings));
    }
    if (FLblTempoRestante)
        FLblTempoRestante->setCaption(timeLeftText(FTempoEstimado, m_formatSettings));
    if (FLblTaxaTransf)
        FLblTaxaTransf->setCaption(rateText(FTaxaTransf, m_formatSettings));
}

// The bar position and texts of the last block, when its step left them for later. The
// figures they are made from are still that block's: only blocks change them.
void TMHttpGetResume::writePendingProgress() {
    if (!m_progressPending)
        return;
    m_progressPending = false;
    try {
        writeProgress(m_pendingPosition);
    } catch (const std::exception& e) {
        InformarStatus(QString::fromUtf8(e.what()));
    }
}

void TMHttpGetResume::writeTotal() {
    if (FLblTotal)
        FLblTotal->setCaption(totalText(FTamanhoArquivo, m_formatSettings));
}
