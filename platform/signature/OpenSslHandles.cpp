#include "platform/signature/OpenSslHandles.h"

#include <QDateTime>
#include <ctime>
#include <openssl/err.h>
#include <openssl/objects.h>

QString takeOpenSslError() {
    QString text;
    const char* data = nullptr;
    int flags = 0;
    unsigned long code = 0;
    while (const unsigned long next = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
        code = next;
        const char* reason = ERR_reason_error_string(code);
        text = QString::fromUtf8(reason ? reason : "unknown error");
        if (data && *data && (flags & ERR_TXT_STRING))
            text += QStringLiteral(" (%1)").arg(QString::fromUtf8(data));
    }
    return text;
}

QByteArray opensslDigest(const EVP_MD* md, const unsigned char* data, qint64 length) {
    MdCtxPtr ctx(EVP_MD_CTX_new());
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    if (!ctx || md == nullptr || length < 0 || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data, size_t(length)) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &size) != 1)
        return {};
    digest.truncate(int(size));
    return digest;
}

bool asn1TimeToEpoch(const ASN1_TIME* time, qint64& seconds) {
    std::tm tm{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1)
        return false;
    const QDateTime moment(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                           QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
    if (!moment.isValid())
        return false;
    seconds = moment.toSecsSinceEpoch();
    return true;
}

QString objectIdText(const ASN1_OBJECT* object) {
    char buffer[128];
    const int length = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    if (length <= 0 || length >= int(sizeof buffer))
        return {};
    return QString::fromLatin1(buffer, length);
}
