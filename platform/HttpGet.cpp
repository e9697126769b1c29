#include "platform/HttpGet.h"

#include <QByteArrayView>
#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

void ensureCurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared with libcurl's callbacks during one request.
struct Exchange {
    QByteArray body;
    bool connected = false;
    SteadyClock::time_point lastActivity = SteadyClock::now();
    curl_off_t lastDownloaded = 0;
    std::chrono::milliseconds stallLimit{0};
    bool stalled = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const size_t bytes = size * count;
    exchange->body.append(data, qsizetype(bytes));
    exchange->lastActivity = SteadyClock::now();
    return bytes;
}

size_t onHeader(char*, size_t size, size_t count, void* user) {
    static_cast<Exchange*>(user)->lastActivity = SteadyClock::now();
    return size * count;
}

// Called once the connection stands, before the request goes out: the stall clock starts here
// (the connect time-out covers the time before).
int onConnected(void* user, char*, char*, int, int) {
    auto* exchange = static_cast<Exchange*>(user);
    exchange->connected = true;
    exchange->lastActivity = SteadyClock::now();
    return CURL_PREREQFUNC_OK;
}

// Called by libcurl while the request runs, also when nothing arrives. Every byte of the answer
// resets the stall clock.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto* exchange = static_cast<Exchange*>(user);
    const auto now = SteadyClock::now();
    if (!exchange->connected || downloaded != exchange->lastDownloaded) {
        exchange->lastDownloaded = downloaded;
        exchange->lastActivity = now;
        return 0;
    }
    if (now - exchange->lastActivity >= exchange->stallLimit) {
        exchange->stalled = true;
        return 1; // aborts the transfer
    }
    return 0;
}

struct MediaType {
    QByteArray type;    // lower case, no parameters
    QByteArray charset; // as given, quotes removed; empty when absent
};

MediaType parseContentType(const QByteArray& contentType) {
    MediaType media;
    const QList<QByteArray> parts = contentType.split(';');
    media.type = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        const qsizetype eq = parameter.indexOf('=');
        if (eq < 0 || parameter.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        media.charset = value.trimmed();
        break;
    }
    return media;
}

bool isXmlMediaType(const QByteArray& type) {
    return type == "application/xml" || type == "application/xml-external-parsed-entity" ||
           type == "application/xml-dtd" || type.endsWith("+xml");
}

std::optional<QString> decodeAs(const QByteArray& body, QStringConverter::Encoding encoding) {
    QStringDecoder decoder(encoding);
    return QString(decoder.decode(body));
}

std::optional<QString> decodeAs(const QByteArray& body, const QByteArray& charsetName) {
    if (charsetName.isEmpty())
        return std::nullopt;
    QStringDecoder decoder(charsetName.constData());
    if (!decoder.isValid())
        return std::nullopt;
    return QString(decoder.decode(body));
}

// The encoding named by an XML declaration at the very start of the body, or empty.
QByteArray declaredXmlEncoding(const QByteArray& body) {
    if (!body.startsWith("<?xml") || body.size() < 6 || !QChar::isSpace(uchar(body.at(5))))
        return {};
    const qsizetype end = body.indexOf("?>");
    if (end < 0)
        return {};
    static const QRegularExpression encodingAttribute(
        QStringLiteral(R"(\sencoding\s*=\s*(["'])([A-Za-z][A-Za-z0-9._\-]*)\1)"));
    const QRegularExpressionMatch match =
        encodingAttribute.match(QString::fromLatin1(body.left(end)));
    return match.hasMatch() ? match.captured(2).toLatin1() : QByteArray();
}

// The XML rules: byte-order mark, then the byte pattern of a declaration in UTF-16 without
// one, then the declaration's encoding name. A document that names nothing is UTF-8 (the XML
// default), unless the answer's charset parameter names something.
QString decodeXmlBody(const QByteArray& body, const QByteArray& charsetParameter) {
    using E = QStringConverter::Encoding;
    struct Signature {
        QByteArrayView bytes;
        E encoding;
    };
    static const Signature signatures[] = {
        {QByteArrayView("\xEF\xBB\xBF", 3), E::Utf8},
        {QByteArrayView("\xFF\xFE\x00\x00", 4), E::Utf32LE},
        {QByteArrayView("\x00\x00\xFE\xFF", 4), E::Utf32BE},
        {QByteArrayView("\xFF\xFE", 2), E::Utf16LE},
        {QByteArrayView("\xFE\xFF", 2), E::Utf16BE},
        {QByteArrayView("\x00<\x00?", 4), E::Utf16BE},
        {QByteArrayView("<\x00?\x00", 4), E::Utf16LE},
    };
    for (const Signature& signature : signatures) {
        if (body.startsWith(signature.bytes))
            return *decodeAs(body, signature.encoding);
    }
    const QByteArray declared = declaredXmlEncoding(body).toLower();
    // A 16- or 32-bit encoding named in 8-bit bytes contradicts itself; ignore the name.
    if (!declared.startsWith("utf-16") && !declared.startsWith("utf-32")) {
        if (auto text = decodeAs(body, declared))
            return *text;
    }
    if (auto text = decodeAs(body, charsetParameter))
        return *text;
    return *decodeAs(body, E::Utf8);
}

} // namespace

QString decodeHttpBody(const QByteArray& body, const QByteArray& contentType) {
    const MediaType media = parseContentType(contentType);
    if (isXmlMediaType(media.type))
        return decodeXmlBody(body, media.charset);
    if (auto text = decodeAs(body, media.charset))
        return *text;
    return QString::fromLatin1(body);
}

HttpGetResult httpGetText(const QString& url, const HttpGetOptions& options) {
    ensureCurlGlobalInit();
    HttpGetResult result;
    CurlEasy easy(curl_easy_init());
    if (!easy) {
        result.error = QStringLiteral("cannot create an HTTP request");
        return result;
    }
    CURL* handle = easy.get();
    Exchange exchange;
    exchange.stallLimit = std::chrono::milliseconds(options.stallTimeoutMs);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toUtf8();

    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_PROXY, ""); // ignore http_proxy and friends
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &onConnected);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);

    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    result.status = int(status);
    if (code != CURLE_OK) {
        if (exchange.stalled)
            result.error =
                QStringLiteral("no data from the server for %1 ms").arg(options.stallTimeoutMs);
        else
            result.error =
                QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
        return result;
    }
    if (status >= 200 && status <= 299) {
        char* contentType = nullptr;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
        result.text = decodeHttpBody(exchange.body, QByteArray(contentType));
        result.ok = true;
    } else if (status >= 300 && status <= 399 && status != 304) {
        result.ok = true; // a redirect: not followed, its body is discarded
    } else {
        result.error = QStringLiteral("HTTP status %1").arg(status);
    }
    return result;
}
