#pragma once

#include <QString>

// The certificates nvrdl get trusts for https, chosen as curl chooses them: the file of
// --cacert, else the file CURL_CA_BUNDLE names, else the one SSL_CERT_FILE names (an empty
// variable counts as unset); with none of them, the system's store. The file replaces the
// system's store; the window's compiled-in trust is not involved.
struct CaBundle {
    QString file;   // empty: the system's store
    QString source; // "--cacert", "CURL_CA_BUNDLE" or "SSL_CERT_FILE"; empty with no file
};

CaBundle caBundleFor(bool optionGiven, const QString& optionValue);

// Empty when the bundle's file can be read (or there is none), else the problem to report.
QString caBundleProblem(const CaBundle& bundle);
