#include "cli/CliJson.h"

#include "platform/signature/SignatureVerifier.h"

#include <QDateTime>

namespace clijson {

namespace {

bool needsEscape(char16_t c) {
    return c < 0x20 || c == u'"' || c == u'\\' || (c >= 0x7f && c <= 0x9f) ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e ||
           c == 0x200f || c == 0x061c;
}

} // namespace

QString string(const QString& text) {
    QString out = QStringLiteral("\"");
    out.reserve(text.size() + 2);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!needsEscape(c))
            out += ch;
        else if (c == u'"' || c == u'\\')
            out += u'\\' + QString(ch);
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    return out + u'"';
}

QString stringOrNull(const QString& text) {
    return text.isEmpty() ? QStringLiteral("null") : string(text);
}

QString object(const QList<QPair<QString, QString>>& members) {
    QString out = QStringLiteral("{");
    for (const auto& member : members) {
        if (out.size() > 1)
            out += u',';
        out += string(member.first) + u':' + member.second;
    }
    return out + u'}';
}

QString configObject(qint32 serviceId, const QString& installerUrl, const QString& pageUrl) {
    return object({{QStringLiteral("service_id"), QString::number(serviceId)},
                   {QStringLiteral("installer_url"), string(installerUrl)},
                   {QStringLiteral("download_page_url"), stringOrNull(pageUrl)}});
}

QString verdictObject(const SignatureVerdict& verdict) {
    const QString timestamp =
        verdict.timestampTime == 0
            ? QStringLiteral("null")
            : string(QDateTime::fromSecsSinceEpoch(verdict.timestampTime, Qt::UTC)
                         .toString(Qt::ISODate));
    return object(
        {{QStringLiteral("verified"),
          verdict.verified ? QStringLiteral("true") : QStringLiteral("false")},
         {QStringLiteral("verdict"), verdict.verified ? string(QStringLiteral("verified"))
                                                      : string(QStringLiteral("not verified"))},
         {QStringLiteral("reason"), string(verdict.reason)},
         {QStringLiteral("signer"), stringOrNull(verdict.signerSubject)},
         {QStringLiteral("issuer"), stringOrNull(verdict.issuerSubject)},
         {QStringLiteral("timestamp"), timestamp}});
}

} // namespace clijson
