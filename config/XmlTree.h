#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

// A parsed XML 1.0 document, kept as the configuration look-ups read it: every node's children in
// document order (elements, comments, processing instructions, text and CDATA sections), text
// between markup merged into one node and dropped when it is only blanks. The document type
// declaration is no node.
//
// Only well-formed documents are taken. Entities declared in the document's own DTD subset are
// expanded, within a bound; nothing is ever read from outside the text (no external DTD, no
// external entity), and a document that declares an external entity is refused, since its text
// cannot be had. Nesting depth costs no stack: the tree is a flat table.
class XmlTree {
public:
    // A node of the tree; kNone stands for an absent one. Asking anything of kNone gives kNone
    // or no value, so a chain of look-ups fails at its end, not in the middle.
    using Node = int;
    static constexpr Node kNone = -1;
    static constexpr Node kDocument = 0;

    // No value when text is not a well-formed document with one root element, refers to an
    // external entity or would grow past the bound on entity expansion.
    static std::optional<XmlTree> parse(const QString& text);

    // The first child of parent whose name equals name: an element's tag name or a processing
    // instruction's target, compared exactly. Text and comments have no name.
    Node findChild(Node parent, const QString& name) const;
    Node firstChild(Node parent) const;
    Node nextSibling(Node node) const;

    // Text content of an element: empty when it holds nothing, the text of its one text or CDATA
    // child; no value for anything else, for kNone and for a node that is no element.
    std::optional<QString> textOf(Node node) const;

private:
    enum class Kind : quint8 { Document, Element, Text, CData, Comment, Instruction };
    struct Entry {
        Kind kind = Kind::Document;
        int name = -1; // index into m_names' values, -1 for none
        Node firstChild = kNone;
        Node nextSibling = kNone;
        QString text; // of Text and CData nodes
    };

    XmlTree();
    bool valid(Node node) const { return node >= 0 && size_t(node) < m_nodes.size(); }

    std::vector<Entry> m_nodes;
    QHash<QString, int> m_names;

    friend class XmlTreeBuilder;
};
