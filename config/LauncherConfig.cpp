#include "config/LauncherConfig.h"

#include "platform/Dialogs.h"

#include <cstring>
#include <optional>
#include <pugixml.hpp>

namespace launcherconfig {

namespace {

const QString kCaption = QStringLiteral("NVRLauncher");
const QString kGetFailed = QStringLiteral("Error : HTTPS Get : Invalid Server Information");
const QString kParseFailed = QStringLiteral("Error : XML Parsing");
const QString kRefused = QStringLiteral("Error : XML ReturnValue");
const QString kValidReturnCode = QStringLiteral("10000");

// Parses a document's text. Comments, processing instructions and CDATA sections stay in the
// tree as nodes of their own; text made only of blanks is dropped. An empty text gives an empty
// document. Returns false when the text is not well-formed.
bool parseDocument(const QString& text, pugi::xml_document& document) {
    // The parser would take a NUL for the end of the input; XML allows none anywhere.
    if (text.contains(QChar(u'\0')))
        return false;
    const QByteArray utf8 = text.toUtf8();
    const unsigned options =
        pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration;
    const pugi::xml_parse_result parsed =
        document.load_buffer(utf8.constData(), size_t(utf8.size()), options, pugi::encoding_utf8);
    if (!parsed && parsed.status != pugi::status_no_document_element)
        return false;
    // The parser accepts several top-level elements; a document has at most one.
    int elements = 0;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && ++elements > 1)
            return false;
    }
    return true;
}

// The first child of parent whose name equals name, of whatever kind; a null node when parent is
// absent or has none.
pugi::xml_node findChild(pugi::xml_node parent, const char* name) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (std::strcmp(child.name(), name) == 0)
            return child;
    }
    return {};
}

// Text content of an element: empty when it holds nothing, the text of its one plain text or
// CDATA child; no value for anything else, for an absent node or for a node that is no element.
std::optional<QString> textOf(pugi::xml_node node) {
    if (node.type() != pugi::node_element)
        return std::nullopt;
    const pugi::xml_node first = node.first_child();
    if (!first)
        return QString();
    if (first.next_sibling())
        return std::nullopt;
    if (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata)
        return std::nullopt;
    return QString::fromUtf8(first.value());
}

pugi::xml_node rootOf(const pugi::xml_document& document) {
    return findChild(document, "NVRDownloader");
}

// NVRDownloader / ActionInfo / ReturnCode's text; no value when anything is missing or holds
// other than text.
std::optional<QString> returnCodeOf(const pugi::xml_document& document) {
    return textOf(findChild(findChild(rootOf(document), "ActionInfo"), "ReturnCode"));
}

// The text of element in the first service record whose ID reads as nServiceID. No value when
// the document is unusable, refused, has no such record, or anything on the way fails.
std::optional<QString> serviceField(const QString& strLauncherXML, qint32 nServiceID,
                                    const char* element) {
    pugi::xml_document document;
    if (!parseDocument(strLauncherXML, document))
        return std::nullopt;
    if (returnCodeOf(document) != kValidReturnCode)
        return std::nullopt;
    const pugi::xml_node serviceInfo = findChild(rootOf(document), "ServiceInfo");
    if (!serviceInfo)
        return std::nullopt;
    const QString wanted = QString::number(nServiceID);
    // Every record ahead of the wanted one must carry an ID with text: a comment or stray text
    // among them ends the search.
    for (pugi::xml_node record = serviceInfo.first_child(); record;
         record = record.next_sibling()) {
        const std::optional<QString> id = textOf(findChild(record, "ID"));
        if (!id)
            return std::nullopt;
        if (*id == wanted)
            return textOf(findChild(record, element));
    }
    return std::nullopt;
}

bool fail(IDialogs& dialogs, const QString& message) {
    dialogs.messageBox(kCaption, message, MsgIcon::Error, MsgButtons::Ok);
    return false;
}

} // namespace

QString configAddress(const QString& host, quint32 tick) {
    return QStringLiteral("http://") + host + QStringLiteral("/config/downloader.xml?temp=") +
           QString::number(tick);
}

bool GetUpdateXML(const QString& host, quint32 tick, IDialogs& dialogs, QString& strLauncherXML) {
    return GetUpdateXML(host, tick, dialogs, strLauncherXML, HttpGetOptions{});
}

bool GetUpdateXML(const QString& host, quint32 tick, IDialogs& dialogs, QString& strLauncherXML,
                  const HttpGetOptions& options) {
    const HttpGetResult answer = httpGetText(configAddress(host, tick), options);
    if (!answer.ok) {
        strLauncherXML.clear();
        return fail(dialogs, kGetFailed);
    }
    strLauncherXML = answer.text;

    pugi::xml_document document;
    if (!parseDocument(strLauncherXML, document))
        return fail(dialogs, kParseFailed);
    const std::optional<QString> returnCode = returnCodeOf(document);
    if (!returnCode)
        return fail(dialogs, kParseFailed);
    if (*returnCode != kValidReturnCode)
        return fail(dialogs, kRefused);
    return true;
}

QString GetGameFileURLByServiceID(const QString& strLauncherXML, qint32 nServiceID) {
    return serviceField(strLauncherXML, nServiceID, "FileURL").value_or(QString());
}

QString GetGameManualURLByServiceID(const QString& strLauncherXML, qint32 nServiceID) {
    return serviceField(strLauncherXML, nServiceID, "ManualURL").value_or(QString());
}

bool GameLancherInstallCheck(const QString& strLauncherXML, qint32 nServiceID) {
    return serviceField(strLauncherXML, nServiceID, "Launcher") == QStringLiteral("1");
}

} // namespace launcherconfig
