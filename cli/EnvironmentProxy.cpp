#include "cli/EnvironmentProxy.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <arpa/inet.h>
#include <cstdlib>

namespace {

QString env(const char* name) {
    const char* value = std::getenv(name);
    return value ? QString::fromLocal8Bit(value) : QString();
}

bool ipv4(const QString& text, quint32& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.toLatin1().constData(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

// One no_proxy entry against a host: "*", the host itself, a domain of it (with or without
// its leading dot), or for an IPv4 host a range "a.b.c.d/n".
bool entryMatches(QString entry, const QString& host) {
    if (entry == u"*")
        return true;
    quint32 address = 0;
    if (ipv4(host, address) && entry.contains(u'/')) {
        quint32 network = 0;
        bool ok = false;
        const int bits = entry.section(u'/', 1).toInt(&ok);
        if (!ok || bits < 0 || bits > 32 || !ipv4(entry.section(u'/', 0, 0), network))
            return false;
        const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
        return (address & mask) == (network & mask);
    }
    if (entry.startsWith(u'.'))
        entry.remove(0, 1);
    if (entry.isEmpty())
        return false;
    return host.compare(entry, Qt::CaseInsensitive) == 0 ||
           host.endsWith(u'.' + entry, Qt::CaseInsensitive);
}

bool hostExempt(const QString& host) {
    QString list = env("no_proxy");
    if (list.isEmpty())
        list = env("NO_PROXY");
    const QStringList entries =
        list.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (const QString& entry : entries)
        if (entryMatches(entry.trimmed(), host))
            return true;
    return false;
}

QString withoutCredentials(const QString& proxy) {
    const qsizetype schemeEnd = proxy.indexOf(QStringLiteral("://"));
    const qsizetype hostStart = schemeEnd < 0 ? 0 : schemeEnd + 3;
    const qsizetype at = proxy.lastIndexOf(u'@');
    if (at < hostStart)
        return proxy;
    return proxy.left(hostStart) + proxy.mid(at + 1);
}

} // namespace

EnvironmentProxy environmentProxyFor(const QString& address) {
    const QUrl url(address.contains(QStringLiteral("://")) ? address
                                                           : QStringLiteral("http://") + address);
    const QString scheme = url.scheme().toLower();
    const QString host = url.host();
    if (host.isEmpty() || hostExempt(host))
        return {};
    QStringList names{scheme + QStringLiteral("_proxy")};
    if (scheme != u"http")
        names << scheme.toUpper() + QStringLiteral("_PROXY");
    names << QStringLiteral("all_proxy") << QStringLiteral("ALL_PROXY");
    for (const QString& name : names) {
        const QString value = env(name.toLatin1().constData());
        if (!value.isEmpty())
            return {name, withoutCredentials(value)};
    }
    return {};
}
