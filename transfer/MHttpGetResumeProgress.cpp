// Placeholder: figures and label texts after each block. Replaced by the statistics work.
#include "transfer/MHttpGetResume.h"

void TMHttpGetResume::CalcularEstatisticas(qint64) {}

void TMHttpGetResume::AtualizarProgresso(qint64 position) {
    if (FProgressBar)
        FProgressBar->setPosition(position);
    if (FProgress)
        FProgress(this);
    ProcessMessages();
}

void TMHttpGetResume::EscreverTotal() {}
