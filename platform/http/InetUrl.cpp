#include "platform/http/InetLayer.h"

#include <QStringView>
#include <algorithm>

namespace inet {

namespace {

bool validSchemeName(const QString& scheme) {
    if (scheme.isEmpty() || !scheme.at(0).isLetter())
        return false;
    return std::all_of(scheme.begin(), scheme.end(), [](QChar c) {
        return (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == u'+' || c == u'-' || c == u'.';
    });
}

} // namespace

bool validHostName(const QString& host) {
    if (host.isEmpty())
        return false;
    return std::none_of(host.begin(), host.end(), [](QChar c) {
        return c.unicode() <= 0x20 || c.unicode() == 0x7f || QStringView(u"/?#@[]\\").contains(c);
    });
}

ErrorCode crackUrl(const QString& url, UrlParts& parts) {
    parts = UrlParts{};
    const auto fail = [&parts](ErrorCode code) {
        parts = UrlParts{};
        return code;
    };
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0 || !validSchemeName(url.left(schemeEnd)))
        return fail(ErrorInvalidUrl);
    parts.scheme = url.left(schemeEnd).toLower();
    if (parts.scheme != QLatin1String("http") && parts.scheme != QLatin1String("https"))
        return fail(ErrorUnrecognizedScheme);

    QString rest = url.mid(schemeEnd + 3);
    const qsizetype fragment = rest.indexOf(u'#');
    if (fragment >= 0)
        rest.truncate(fragment);
    qsizetype authorityEnd = rest.size();
    for (const QChar c : {QChar(u'/'), QChar(u'?')}) {
        const qsizetype at = rest.indexOf(c);
        if (at >= 0)
            authorityEnd = std::min(authorityEnd, at);
    }
    QString authority = rest.left(authorityEnd);
    const QString target = rest.mid(authorityEnd);
    const qsizetype queryAt = target.indexOf(u'?');
    parts.path = queryAt >= 0 ? target.left(queryAt) : target;
    parts.query = queryAt >= 0 ? target.mid(queryAt) : QString();
    if (parts.path.isEmpty())
        parts.path = QStringLiteral("/");

    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        const qsizetype colon = userInfo.indexOf(u':');
        parts.userName = colon >= 0 ? userInfo.left(colon) : userInfo;
        parts.password = colon >= 0 ? userInfo.mid(colon + 1) : QString();
        authority = authority.mid(at + 1);
    }

    QString portText;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return fail(ErrorInvalidUrl);
        parts.hostName = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':'))
            return fail(ErrorInvalidUrl);
        portText = after.mid(1);
        if (parts.hostName.isEmpty() || !validHostName(QString(parts.hostName).remove(u':')))
            return fail(ErrorInvalidUrl);
    } else {
        const qsizetype colon = authority.lastIndexOf(u':');
        parts.hostName = colon >= 0 ? authority.left(colon) : authority;
        portText = colon >= 0 ? authority.mid(colon + 1) : QString();
        if (!validHostName(parts.hostName))
            return fail(ErrorInvalidUrl);
    }

    parts.port = parts.secure() ? 443 : 80;
    if (!portText.isEmpty()) {
        bool ok = false;
        const int port = portText.toInt(&ok);
        const bool digitsOnly = std::all_of(portText.begin(), portText.end(),
                                            [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!ok || !digitsOnly || port < 1 || port > 65535)
            return fail(ErrorInvalidUrl);
        parts.port = port;
    }
    return ErrorNone;
}

} // namespace inet
