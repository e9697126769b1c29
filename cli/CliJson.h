#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

struct SignatureVerdict;

// nvrdl's --json output: one object on one line. Strings carry every control character (C0,
// DEL, C1 and the bidirectional overrides) as a \u escape, so the text stays inert on a
// terminal and parses back to exactly what was given.
namespace clijson {

// A JSON string literal, quotes included.
QString string(const QString& text);
// A string literal, or null when text is empty.
QString stringOrNull(const QString& text);
// An object of the members in the order given; each value is JSON text already.
QString object(const QList<QPair<QString, QString>>& members);

// nvrdl config --json: the service and its two addresses (a missing page is null).
QString configObject(qint32 serviceId, const QString& installerUrl, const QString& pageUrl);
// nvrdl verify --json: the verdict, its reason, the signer and issuer, the timestamp's time.
QString verdictObject(const SignatureVerdict& verdict);

} // namespace clijson
