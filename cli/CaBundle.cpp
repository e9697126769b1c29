#include "cli/CaBundle.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

CaBundle caBundleFor(bool optionGiven, const QString& optionValue) {
    if (optionGiven)
        return {optionValue, QStringLiteral("--cacert")};
    for (const char* variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return {value, QString::fromLatin1(variable)};
    }
    return {};
}

QString caBundleProblem(const CaBundle& bundle) {
    if (bundle.source.isEmpty())
        return {};
    const QFileInfo info(bundle.file);
    QFile file(bundle.file);
    if (bundle.file.isEmpty() || !info.isFile() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the CA certificates file \"%1\" (from %2)")
            .arg(bundle.file, bundle.source);
    return {};
}
