// nvrdl verify: check a program's code signature as the window does before opening it.
#include "cli/Commands.h"
#include "platform/SignatureVerifier.h"

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace {

int usage(const char* problem) {
    return usageError("verify", "nvrdl verify FILE [--ca PEM] [--publisher NAME]", problem);
}

} // namespace

int cmdVerify(const QStringList& args) {
    // The build's anchors and publisher, with further anchors (--ca, repeatable) and another
    // expected publisher (--publisher; an empty name accepts any trusted signer).
    SignatureVerifierOptions options = AuthenticodeVerifier::buildDefaults();
    QString path;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--ca") || arg == QLatin1String("--publisher")) {
            if (i + 1 >= args.size())
                return usage("missing value");
            const QString value = args.at(++i);
            if (arg == QLatin1String("--ca"))
                options.extraAnchorPemFiles << value;
            else
                options.expectedPublisher = value;
        } else if (arg.startsWith(QLatin1String("--")) || !path.isEmpty()) {
            return usage("unknown option or more than one file");
        } else {
            path = arg;
        }
    }
    if (path.isEmpty())
        return usage("no file");

    AuthenticodeVerifier verifier(options);
    const SignatureVerdict verdict = verifier.verify(path);
    printLine(
        QStringLiteral("verdict: %1")
            .arg(verdict.verified ? QStringLiteral("verified") : QStringLiteral("not verified")));
    printLine(QStringLiteral("reason: %1").arg(verdict.reason));
    printLine(QStringLiteral("signer: %1")
                  .arg(verdict.signerSubject.isEmpty() ? QStringLiteral("(none)")
                                                       : verdict.signerSubject));
    return verdict.verified ? 0 : 1;
}
