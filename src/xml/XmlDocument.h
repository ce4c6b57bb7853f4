#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// libxml2's node and document records.
struct _xmlNode;
struct _xmlDoc;

namespace lumo::xml {

// A borrowed handle on one element of a Document. A default-constructed
// Element is "none": every read on it gives empty results and every write
// does nothing, so callers can chain look-ups without checking each step.
class Element {
public:
    Element() = default;

    explicit operator bool() const { return node_ != nullptr; }

    std::string name() const;
    // The name after a namespace prefix ("a:Name" gives "Name").
    std::string localName() const;

    // First child element whose local name equals the given one, or none.
    Element child(std::string_view localName) const;
    // Every child element, in document order, whatever its name.
    std::vector<Element> children() const;

    // The element's own character data (text and CDATA children joined);
    // text inside nested elements is not included.
    std::string text() const;
    void setText(std::string_view text);

    bool hasAttribute(std::string_view name) const;
    // Value of the attribute, or the empty string when it is absent.
    std::string attribute(std::string_view name) const;
    void setAttribute(std::string_view name, std::string_view value);

    Element appendChild(std::string_view name);
    // Appends a child element holding the given text.
    Element appendTextChild(std::string_view name, std::string_view text);

private:
    friend class Document;
    explicit Element(_xmlNode* node) : node_(node) {}
    _xmlNode* node_ = nullptr;
};

// An XML document in memory, read from a file or built from scratch, and
// saved as indented UTF-8 with a declaration. Reading is strict (a document
// that is not well-formed is refused), decodes whatever encoding the
// document declares, expands the document's own entities and never loads
// anything from outside it.
class Document {
public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Parses the file; false when it cannot be read or is not well-formed.
    bool load(const std::filesystem::path& path);
    // Parses bytes held in memory; false when they are not well-formed.
    bool parse(std::string_view bytes);
    // Whether the last parse refused the document for declaring an
    // external entity.
    bool refusedExternalEntity() const { return refusedEntity_; }

    // Discards the content and starts a document with one root element.
    Element create(std::string_view rootName);

    // The document element, or none.
    Element root() const;

    // The whole document as indented UTF-8 text with an XML declaration.
    std::string toString() const;

    // Writes toString() to the path through a temporary file in the same
    // folder that then replaces the old file, so a failed save never leaves
    // a damaged or missing file behind.
    bool save(const std::filesystem::path& path) const;

private:
    _xmlDoc* doc_ = nullptr;
    bool refusedEntity_ = false;
    void reset();
};

// Reads a whole file into `bytes`; false when it cannot be read.
bool readFileBytes(const std::filesystem::path& path, std::string& bytes);

// Whether a document made of `bytes` could hold `text` anywhere in its
// character data or attribute values once parsed. False only when that is
// certain from the bytes alone: the document is UTF-8 (declared so, or no
// encoding declared and no byte order mark of another), contains no
// reference ('&', which could spell any character) and does not contain
// `text` as it stands. Lets a reader that looks for one name among many
// files skip the files that cannot name it without parsing them.
bool mayHoldText(std::string_view bytes, std::string_view text);

// A first look at the top of a document, for a reader that must pick one
// file among many without parsing them all: the values of the attributes
// `names` on each child element of the root's first child element named
// `childName`, read with the rules of Document and no further than that
// element's end. None when the look cannot tell what a full parse would
// give: the bytes are not well-formed that far, the root is not named
// `rootName`, the document has a type declaration (which can give
// attributes defaults), an attribute has a namespace prefix, or the element
// is not there.
std::optional<std::vector<std::vector<std::string>>> glanceChildAttributes(std::string_view bytes,
                                                                           std::string_view rootName,
                                                                           std::string_view childName,
                                                                           const std::vector<std::string>& names);

} // namespace lumo::xml
