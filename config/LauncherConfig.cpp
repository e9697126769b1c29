/*
 * Downloads an XML configuration document, checks it, and later answers questions about single
 * services from its text. FetchUpdateXML does the fetching and checking, and GetUpdateXML reduces
 * its outcome to a bool. The caller holds the text between calls; nothing is cached here, so each
 * look-up parses the whole document again through serviceField. The return code is tested at
 * look-up as well as at fetch, so a refused document left in the caller's string yields no values.
 */
#include "config/LauncherConfig.h"

#include "config/XmlTree.h"
#include "platform/os/Dialogs.h"

#include <optional>

namespace launcherconfig {

namespace {

const QString kCaption = QStringLiteral("NVRLauncher");
const QString kGetFailed = QStringLiteral("Error : HTTPS Get : Invalid Server Information");
const QString kParseFailed = QStringLiteral("Error : XML Parsing");
const QString kRefused = QStringLiteral("Error : XML ReturnValue");
const QString kValidReturnCode = QStringLiteral("10000");

// NVRDownloader / ActionInfo / ReturnCode's text; no value when anything is missing or holds
// other than text.
std::optional<QString> returnCodeOf(const XmlTree& tree) {
    const XmlTree::Node root = tree.findChild(XmlTree::kDocument, QStringLiteral("NVRDownloader"));
    // A missing element becomes kNone, which the outer look-ups pass on, so textOf alone settles
    // the result. An empty ReturnCode element gives an empty string rather than no value, and so
    // counts as refused, not as a parse failure.
    return tree.textOf(tree.findChild(tree.findChild(root, QStringLiteral("ActionInfo")),
                                      QStringLiteral("ReturnCode")));
}

// The text of element in the first service record whose ID reads as nServiceID. No value when
// the document is unusable, refused, has no such record, or anything on the way fails.
std::optional<QString> serviceField(const QString& strLauncherXML, qint32 nServiceID,
                                    const QString& element) {
    const std::optional<XmlTree> tree = XmlTree::parse(strLauncherXML);
    // An optional without a value compares unequal to any string, so a missing return code leaves
    // here just like a wrong one.
    if (!tree || returnCodeOf(*tree) != kValidReturnCode)
        return std::nullopt;
    const XmlTree::Node root = tree->findChild(XmlTree::kDocument, QStringLiteral("NVRDownloader"));
    const XmlTree::Node serviceInfo = tree->findChild(root, QStringLiteral("ServiceInfo"));
    // IDs are compared as text, not as numbers: 7 matches "7" but neither "07" nor " 7".
    const QString wanted = QString::number(nServiceID);
    // Every record ahead of the wanted one must carry an ID with text: a comment or stray text
    // among them ends the search.
    for (XmlTree::Node record = tree->firstChild(serviceInfo); record != XmlTree::kNone;
         record = tree->nextSibling(record)) {
        // The record's own tag name is not examined; whatever is a child of ServiceInfo is taken
        // for a record.
        const std::optional<QString> id =
            tree->textOf(tree->findChild(record, QStringLiteral("ID")));
        if (!id)
            return std::nullopt;
        // The first match decides: if it lacks the element, a later record with the same ID is not
        // tried.
        if (*id == wanted)
            return tree->textOf(tree->findChild(record, element));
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
    return FetchUpdateXML(host, tick, dialogs, strLauncherXML, options).ok();
}

FetchOutcome FetchUpdateXML(const QString& host, quint32 tick, IDialogs& dialogs,
                            QString& strLauncherXML, const HttpGetOptions& options) {
    using Failure = FetchOutcome::Failure;
    // The user sees only the fixed message; the detailed reason travels back to the caller in the
    // outcome.
    const auto failed = [&dialogs](const QString& message, Failure failure, const QString& reason) {
        fail(dialogs, message);
        return FetchOutcome{failure, reason};
    };
    const QString address = configAddress(host, tick);
    const HttpGetResult answer = httpGetText(address, options);
    if (!answer.ok) {
        // Without this, a document from an earlier fetch would survive in the caller's string.
        strLauncherXML.clear();
        const Failure failure = answer.failure == HttpGetFailure::Network  ? Failure::Network
                                : answer.failure == HttpGetFailure::Answer ? Failure::Answer
                                                                           : Failure::Other;
        return failed(kGetFailed, failure, address + QStringLiteral(": ") + answer.error);
    }
    // Stored ahead of the checks, so the failures below leave the received text with the caller.
    strLauncherXML = answer.text;

    // A redirect is not followed: its empty text fails as a document, but the answer is what
    // could not be used.
    if (answer.status >= 300 && answer.status <= 399)
        return failed(kParseFailed, Failure::Answer,
                      QStringLiteral("%1: the server redirects (HTTP status %2), and redirects "
                                     "are not followed")
                          .arg(address)
                          .arg(answer.status));
    // Parsing would reject empty text too; testing it first gives a more precise reason.
    if (strLauncherXML.isEmpty())
        return failed(kParseFailed, Failure::Document,
                      QStringLiteral("%1: the answer is empty").arg(address));
    const std::optional<XmlTree> tree = XmlTree::parse(strLauncherXML);
    if (!tree)
        return failed(
            kParseFailed, Failure::Document,
            QStringLiteral("%1: the answer is not a well-formed XML document").arg(address));
    const std::optional<QString> returnCode = returnCodeOf(*tree);
    if (!returnCode)
        return failed(kParseFailed, Failure::Document,
                      QStringLiteral("%1: no NVRDownloader/ActionInfo/ReturnCode text in the "
                                     "document")
                          .arg(address));
    // The three-argument arg() substitutes in one pass, so a "%3" inside the server's return code
    // is shown as it is, not replaced.
    if (*returnCode != kValidReturnCode)
        return failed(kRefused, Failure::Document,
                      QStringLiteral("%1: the document's ReturnCode is \"%2\", not %3")
                          .arg(address, *returnCode, kValidReturnCode));
    return {};
}

QString GetGameFileURLByServiceID(const QString& strLauncherXML, qint32 nServiceID) {
    // An empty FileURL element and a failed look-up both end as empty text, so callers cannot tell
    // them apart.
    return serviceField(strLauncherXML, nServiceID, QStringLiteral("FileURL")).value_or(QString());
}

QString GetGameManualURLByServiceID(const QString& strLauncherXML, qint32 nServiceID) {
    return serviceField(strLauncherXML, nServiceID, QStringLiteral("ManualURL"))
        .value_or(QString());
}

bool GameLancherInstallCheck(const QString& strLauncherXML, qint32 nServiceID) {
    // A look-up without a value compares unequal and gives false, as does any text other than
    // exactly "1", such as "01" or "true".
    return serviceField(strLauncherXML, nServiceID, QStringLiteral("Launcher")) ==
           QStringLiteral("1");
}

} // namespace launcherconfig
