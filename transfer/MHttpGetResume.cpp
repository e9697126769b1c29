// Placeholder so the tree builds; the transfer work replaces this file.
#include "transfer/MHttpGetResume.h"

#include "platform/Clock.h"

#include <QCoreApplication>

TMHttpGetResume::TMHttpGetResume() : m_clock(&systemClock()) {}
TMHttpGetResume::~TMHttpGetResume() = default;

void TMHttpGetResume::setClock(IClock* clock) { m_clock = clock ? clock : &systemClock(); }

void TMHttpGetResume::ProcessMessages() {
    if (m_pump)
        m_pump();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void TMHttpGetResume::InformarStatus(const QString& text) {
    m_lastStatus = text;
    if (FStatus)
        FStatus(this, text);
    ProcessMessages();
}

void TMHttpGetResume::IniciarDownload() {}
