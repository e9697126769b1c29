#pragma once

#include "platform/http/HttpGet.h"

#include <QString>
#include <QtGlobal>

class IDialogs;

// The publisher's configuration document: fetched once at start, kept as text, searched by
// service ID. The window keeps the text in its own field and forwards to these functions.
namespace launcherconfig {

// Address of the document for a host (may carry ":port") and a 32-bit millisecond tick count:
// "http://" + host + "/config/downloader.xml?temp=" + tick.
QString configAddress(const QString& host, quint32 tick);

// Fetches the document from host, stores the decoded text in strLauncherXML (left empty when
// the request fails) and checks it. On failure shows one of the three messages through dialogs
// (caption "NVRLauncher") and returns false.
bool GetUpdateXML(const QString& host, quint32 tick, IDialogs& dialogs, QString& strLauncherXML);
// The same with the GET's connect time-out and stall limit chosen by the caller.
bool GetUpdateXML(const QString& host, quint32 tick, IDialogs& dialogs, QString& strLauncherXML,
                  const HttpGetOptions& options);

// Why a fetch failed, for callers that tell failures apart (nvrdl config's exit status). The
// message shown is still one of the three; this adds the kind and a reason for people.
struct FetchOutcome {
    enum class Failure {
        None,
        Network,  // no connection, name not resolved, reset, time-out, stall
        Answer,   // the server's answer cannot be used: an error status, a redirect, not HTTP
        Document, // the document is not well-formed, not ours, or refused by its ReturnCode
        Other,    // the request could not be made
    };
    Failure failure = Failure::None;
    QString reason; // one line, empty when the fetch succeeded
    bool ok() const { return failure == Failure::None; }
};

// GetUpdateXML that says why it failed.
FetchOutcome FetchUpdateXML(const QString& host, quint32 tick, IDialogs& dialogs,
                            QString& strLauncherXML, const HttpGetOptions& options = {});

// Look-ups in a document's text; empty text when anything is missing or wrong. Never show
// anything, never throw.
QString GetGameFileURLByServiceID(const QString& strLauncherXML, qint32 nServiceID);
QString GetGameManualURLByServiceID(const QString& strLauncherXML, qint32 nServiceID);
// Whether the service's Launcher flag reads "1" (nothing in the program acts on it).
bool GameLancherInstallCheck(const QString& strLauncherXML, qint32 nServiceID);

} // namespace launcherconfig
