#include "config/XmlTree.h"

#include <QHash>
#include <QXmlStreamEntityDeclarations>
#include <QXmlStreamReader>

namespace {

// Longest text one entity may expand into (the reader enforces it, nested references
// included), and most characters all entity references of a document together may add. A
// configuration document uses an entity for a host name or a path, a few dozen times.
constexpr int kEntityExpansionLimit = 4096;
constexpr qint64 kEntityCharactersLimit = 1024 * 1024;

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isBlank(const QString& text) {
    for (QChar c : text) {
        if (!isBlank(c))
            return false;
    }
    return true;
}

// Surrogates that are not paired cannot stand for a character. The reader rejects the other
// characters XML forbids, but lets these through.
bool hasUnpairedSurrogate(const QString& text) {
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 == size || !text.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

bool endsName(QChar c) {
    return c == u';' || c == u'&' || c == u'<' || c == u'>' || c == u'"' || c == u'\'' ||
           isBlank(c);
}

// Whether the entity references in rest (the document after its DTD) stay within the bound
// on expansion, counting what each entity can expand into: its own text, or the reader's limit
// where it refers to other entities. Comments, CDATA sections and processing instructions hold
// no references. False as well when a document declares an external or unparsed entity: its
// text would have to come from elsewhere, and nothing is fetched.
bool entitiesWithinBounds(QStringView rest, const QXmlStreamEntityDeclarations& declarations) {
    if (declarations.isEmpty())
        return true;
    QHash<QString, qint64> cost;
    for (const QXmlStreamEntityDeclaration& declaration : declarations) {
        if (!declaration.systemId().isEmpty() || !declaration.publicId().isEmpty() ||
            !declaration.notationName().isEmpty())
            return false;
        const QStringView value = declaration.value();
        const qint64 nested = value.count(u'&');
        cost.insert(
            declaration.name().toString(),
            qMin<qint64>(kEntityExpansionLimit, value.size() + nested * kEntityExpansionLimit));
    }
    static const struct {
        QStringView open, close;
    } skipped[] = {{u"<!--", u"-->"}, {u"<![CDATA[", u"]]>"}, {u"<?", u"?>"}};
    qint64 total = 0;
    qsizetype i = 0;
    while (i < rest.size()) {
        const QChar c = rest.at(i);
        if (c == u'<') {
            qsizetype next = i + 1;
            for (const auto& section : skipped) {
                if (rest.sliced(i).startsWith(section.open)) {
                    const qsizetype end = rest.indexOf(section.close, i + section.open.size());
                    next = end < 0 ? rest.size() : end + section.close.size();
                    break;
                }
            }
            i = next;
            continue;
        }
        ++i;
        if (c != u'&')
            continue;
        qsizetype end = i;
        while (end < rest.size() && !endsName(rest.at(end)))
            ++end;
        const auto found = cost.constFind(rest.sliced(i, end - i).toString());
        if (found != cost.constEnd()) {
            total += *found;
            if (total > kEntityCharactersLimit)
                return false;
        }
        i = end;
    }
    return true;
}

} // namespace

// Builds the tree from the reader's tokens. Text is gathered until the next markup, because the
// reader may hand one run of text over in several pieces.
class XmlTreeBuilder {
public:
    explicit XmlTreeBuilder(XmlTree& tree) : m_tree(tree) {
        m_open.push_back({XmlTree::kDocument});
    }

    void startElement(QStringView name) {
        const XmlTree::Node node = add(XmlTree::Kind::Element, name);
        m_open.push_back({node});
    }
    void endElement() {
        flushText();
        m_open.pop_back();
    }
    void characters(QStringView text, bool cdata) {
        if (m_open.size() == 1)
            return; // blanks around the root: the reader allows nothing else there
        if (!cdata) {
            m_text += text;
            return;
        }
        m_tree.m_nodes[size_t(add(XmlTree::Kind::CData, {}))].text = text.toString();
    }
    void comment() { add(XmlTree::Kind::Comment, {}); }
    void instruction(QStringView target) { add(XmlTree::Kind::Instruction, target); }

private:
    struct Open {
        XmlTree::Node node;
        XmlTree::Node lastChild = XmlTree::kNone;
    };

    XmlTree::Node add(XmlTree::Kind kind, QStringView name) {
        flushText();
        return append(kind, name);
    }

    XmlTree::Node append(XmlTree::Kind kind, QStringView name) {
        XmlTree::Entry entry;
        entry.kind = kind;
        entry.name = nameIndex(name);
        const auto node = XmlTree::Node(m_tree.m_nodes.size());
        m_tree.m_nodes.push_back(std::move(entry));
        Open& parent = m_open.back();
        if (parent.lastChild == XmlTree::kNone)
            m_tree.m_nodes[size_t(parent.node)].firstChild = node;
        else
            m_tree.m_nodes[size_t(parent.lastChild)].nextSibling = node;
        parent.lastChild = node;
        return node;
    }

    // Names repeat: the last one is kept at hand, the others are looked up.
    int nameIndex(QStringView name) {
        if (name.isEmpty())
            return -1;
        if (m_lastName >= 0 && name == m_lastNameText)
            return m_lastName;
        m_lastNameText = name.toString();
        auto known = m_tree.m_names.constFind(m_lastNameText);
        if (known == m_tree.m_names.constEnd())
            known = m_tree.m_names.insert(m_lastNameText, int(m_tree.m_names.size()));
        m_lastName = *known;
        return m_lastName;
    }

    void flushText() {
        if (m_text.isEmpty())
            return;
        if (!isBlank(m_text))
            m_tree.m_nodes[size_t(append(XmlTree::Kind::Text, {}))].text = m_text;
        m_text.clear();
    }

    XmlTree& m_tree;
    std::vector<Open> m_open;
    QString m_text;
    QString m_lastNameText;
    int m_lastName = -1;
};

XmlTree::XmlTree() {
    m_nodes.emplace_back();
}

std::optional<XmlTree> XmlTree::parse(const QString& text) {
    if (hasUnpairedSurrogate(text))
        return std::nullopt;
    QXmlStreamReader reader(text);
    // The document uses no namespaces; its names are taken as written.
    reader.setNamespaceProcessing(false);
    reader.setEntityExpansionLimit(kEntityExpansionLimit);
    XmlTree tree;
    XmlTreeBuilder builder(tree);
    bool seenDtd = false;
    bool seenRoot = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD: {
            // The reader takes a second declaration, or one after the root; XML does not.
            if (seenDtd || seenRoot)
                return std::nullopt;
            seenDtd = true;
            const qsizetype afterDtd = qMin<qsizetype>(reader.characterOffset(), text.size());
            if (!entitiesWithinBounds(QStringView(text).sliced(afterDtd),
                                      reader.entityDeclarations()))
                return std::nullopt;
            break;
        }
        case QXmlStreamReader::StartElement:
            seenRoot = true;
            builder.startElement(reader.qualifiedName());
            break;
        case QXmlStreamReader::EndElement:
            builder.endElement();
            break;
        case QXmlStreamReader::Characters:
            builder.characters(reader.text(), reader.isCDATA());
            break;
        case QXmlStreamReader::Comment:
            builder.comment();
            break;
        case QXmlStreamReader::ProcessingInstruction:
            builder.instruction(reader.processingInstructionTarget());
            break;
        case QXmlStreamReader::EntityReference: // declared nowhere the reader can see
        case QXmlStreamReader::Invalid:
            return std::nullopt;
        default:
            break;
        }
    }
    if (reader.hasError() || !seenRoot)
        return std::nullopt;
    return tree;
}

XmlTree::Node XmlTree::findChild(Node parent, const QString& name) const {
    const auto found = m_names.constFind(name);
    if (found == m_names.constEnd())
        return kNone;
    for (Node child = firstChild(parent); child != kNone; child = nextSibling(child)) {
        if (m_nodes[size_t(child)].name == *found)
            return child;
    }
    return kNone;
}

XmlTree::Node XmlTree::firstChild(Node parent) const {
    return valid(parent) ? m_nodes[size_t(parent)].firstChild : kNone;
}

XmlTree::Node XmlTree::nextSibling(Node node) const {
    return valid(node) ? m_nodes[size_t(node)].nextSibling : kNone;
}

std::optional<QString> XmlTree::textOf(Node node) const {
    if (!valid(node) || m_nodes[size_t(node)].kind != Kind::Element)
        return std::nullopt;
    const Node first = firstChild(node);
    if (first == kNone)
        return QString();
    if (nextSibling(first) != kNone)
        return std::nullopt;
    const Entry& child = m_nodes[size_t(first)];
    if (child.kind != Kind::Text && child.kind != Kind::CData)
        return std::nullopt;
    return child.text;
}
