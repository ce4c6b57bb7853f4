#include "xml/XmlDocument.h"

#include "xml/AtomicFile.h"

#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

namespace lumo::xml {

namespace {

const xmlChar* chars(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }
std::string_view view(const xmlChar* text)
{
    return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

bool isWhitespace(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

void ignoreMessage(void*, const char*, ...) {}
void ignoreError(void*, const xmlError*) {}

// An external entity or DTD is never loaded: a document names files and
// addresses the reader has no business opening.
xmlParserInputPtr refuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void initialiseParser()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseExternal);
        xmlSetGenericErrorFunc(nullptr, ignoreMessage);
        xmlSetStructuredErrorFunc(nullptr, reinterpret_cast<xmlStructuredErrorFunc>(ignoreError));
    });
}

// Strict and quiet: internal entities are expanded, nothing is loaded from
// outside, libxml2's limits on entity expansion stay on (no XML_PARSE_HUGE).
constexpr int parseOptions = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Whether the document declares an external entity: its text would come
// from a file or an address the reader never opens, so the document cannot
// be read as written.
bool declaresExternalEntity(xmlDocPtr doc)
{
    if (doc->intSubset == nullptr || doc->intSubset->entities == nullptr)
        return false;
    bool external = false;
    xmlHashScan(static_cast<xmlHashTablePtr>(doc->intSubset->entities),
                [](void* payload, void* data, const xmlChar*) {
                    const auto* entity = static_cast<const xmlEntity*>(payload);
                    if (entity->etype != XML_INTERNAL_GENERAL_ENTITY && entity->etype != XML_INTERNAL_PREDEFINED_ENTITY)
                        *static_cast<bool*>(data) = true;
                },
                &external);
    return external;
}

// Text as UTF-8 for the saved file: a byte sequence that is not UTF-8 (a
// name in a legacy encoding) becomes U+FFFD, so the file stays readable.
std::string validUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid && length > 1) {
            // No overlong forms and no surrogates.
            const auto second = static_cast<unsigned char>(text[i + 1]);
            valid = !(lead == 0xC0 || lead == 0xC1 || (lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0)
                      || (lead == 0xF0 && second < 0x90) || lead > 0xF4 || (lead == 0xF4 && second >= 0x90));
        }
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

// A text holding only an XML declaration, comments and processing
// instructions: a document without a root element, which readers report
// differently from text that is not XML at all.
bool onlyProlog(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    bool items = false;
    while (true) {
        const std::size_t start = text.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos)
            return items;
        text.remove_prefix(start);
        std::string_view end;
        if (text.starts_with("<?"))
            end = "?>";
        else if (text.starts_with("<!--"))
            end = "-->";
        else
            return false;
        const std::size_t close = text.find(end, 2);
        if (close == std::string_view::npos)
            return false;
        text.remove_prefix(close + end.size());
        items = true;
    }
}

// Escapes as the saved project files have always had it: in text, & < >
// and control characters; in attributes also " and every control
// character, as two-digit character references.
void appendEscaped(std::string& out, std::string_view raw, bool attribute)
{
    const std::string text = validUtf8(raw);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>':
            out += attribute ? ">" : "&gt;";
            continue;
        case '"':
            out += attribute ? "&quot;" : "\"";
            continue;
        default: break;
        }
        if (byte < 32 && (attribute || (c != '\t' && c != '\n' && c != '\r'))) {
            out += "&#";
            out += static_cast<char>('0' + byte / 10);
            out += static_cast<char>('0' + byte % 10);
            out += ';';
            continue;
        }
        out += c;
    }
}

std::string qualifiedName(const xmlNode* node)
{
    std::string name;
    if (node->ns != nullptr && node->ns->prefix != nullptr) {
        name = view(node->ns->prefix);
        name += ':';
    }
    name += view(node->name);
    return name;
}

bool isTextNode(const xmlNode* node)
{
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// One element, indented two blanks a level: an element with only text on
// one line, an empty one as "<Name />".
void writeElement(std::string& out, const xmlNode* node, int depth)
{
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    out += indent;
    out += '<';
    out += qualifiedName(node);
    for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        out += ' ';
        out += view(attribute->name);
        out += "=\"";
        xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
        std::string raw(view(value));
        xmlFree(value);
        // The value as stored, not re-escaped by libxml2.
        if (attribute->children != nullptr && attribute->children->next == nullptr
            && attribute->children->type == XML_TEXT_NODE)
            raw = view(attribute->children->content);
        appendEscaped(out, raw, true);
        out += '"';
    }
    const xmlNode* first = node->children;
    if (first == nullptr) {
        out += " />\n";
        return;
    }
    if (first->next == nullptr && isTextNode(first)) {
        out += '>';
        appendEscaped(out, view(first->content), false);
        out += "</";
        out += qualifiedName(node);
        out += ">\n";
        return;
    }
    out += ">\n";
    for (const xmlNode* child = first; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            writeElement(out, child, depth + 1);
        } else if (isTextNode(child)) {
            out += indent;
            out += "  ";
            appendEscaped(out, view(child->content), false);
            out += '\n';
        }
    }
    out += indent;
    out += "</";
    out += qualifiedName(node);
    out += ">\n";
}

} // namespace

std::string Element::name() const { return node_ == nullptr ? std::string() : qualifiedName(node_); }

std::string Element::localName() const { return node_ == nullptr ? std::string() : std::string(view(node_->name)); }

Element Element::child(std::string_view localName) const
{
    if (node_ == nullptr)
        return Element();
    for (xmlNode* node = node_->children; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && view(node->name) == localName)
            return Element(node);
    }
    return Element();
}

std::vector<Element> Element::children() const
{
    std::vector<Element> elements;
    if (node_ == nullptr)
        return elements;
    for (xmlNode* node = node_->children; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE)
            elements.push_back(Element(node));
    }
    return elements;
}

std::string Element::text() const
{
    std::string text;
    if (node_ == nullptr)
        return text;
    // Text made only of whitespace (the indentation between elements) is
    // not character data of the element; CDATA always is.
    for (xmlNode* node = node_->children; node != nullptr; node = node->next) {
        if (node->type == XML_CDATA_SECTION_NODE || (node->type == XML_TEXT_NODE && !isWhitespace(view(node->content))))
            text += view(node->content);
    }
    return text;
}

void Element::setText(std::string_view text)
{
    if (node_ == nullptr)
        return;
    for (xmlNode* node = node_->children; node != nullptr;) {
        xmlNode* next = node->next;
        if (isTextNode(node)) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        }
        node = next;
    }
    if (text.empty())
        return;
    const std::string content(text);
    xmlNode* textNode = xmlNewDocTextLen(node_->doc, chars(content), static_cast<int>(content.size()));
    if (node_->children != nullptr)
        xmlAddPrevSibling(node_->children, textNode);
    else
        xmlAddChild(node_, textNode);
}

bool Element::hasAttribute(std::string_view name) const
{
    return node_ != nullptr && xmlHasProp(node_, chars(std::string(name))) != nullptr;
}

std::string Element::attribute(std::string_view name) const
{
    if (node_ == nullptr)
        return {};
    xmlChar* value = xmlGetProp(node_, chars(std::string(name)));
    std::string text(view(value));
    xmlFree(value);
    return text;
}

void Element::setAttribute(std::string_view name, std::string_view value)
{
    if (node_ == nullptr)
        return;
    // A text node as the value: stored as given, never read as references.
    const std::string key(name);
    xmlAttr* attribute = xmlHasProp(node_, chars(key));
    if (attribute != nullptr)
        xmlRemoveProp(attribute);
    attribute = xmlNewProp(node_, chars(key), nullptr);
    if (attribute != nullptr) {
        const std::string content(value);
        xmlNode* text = xmlNewDocTextLen(node_->doc, chars(content), static_cast<int>(content.size()));
        xmlAddChild(reinterpret_cast<xmlNode*>(attribute), text);
    }
}

Element Element::appendChild(std::string_view name)
{
    if (node_ == nullptr)
        return Element();
    xmlNode* child = xmlNewDocNode(node_->doc, nullptr, chars(std::string(name)), nullptr);
    return Element(xmlAddChild(node_, child));
}

Element Element::appendTextChild(std::string_view name, std::string_view text)
{
    Element element = appendChild(name);
    element.setText(text);
    return element;
}

Document::Document() { initialiseParser(); }

Document::~Document() { reset(); }

Document::Document(Document&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)) {}

Document& Document::operator=(Document&& other) noexcept
{
    if (this != &other) {
        reset();
        doc_ = std::exchange(other.doc_, nullptr);
    }
    return *this;
}

void Document::reset()
{
    if (doc_ != nullptr)
        xmlFreeDoc(doc_);
    doc_ = nullptr;
}

namespace {

bool readOpenFile(std::ifstream& file, const std::filesystem::path& path, std::string& bytes)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size < (std::uintmax_t{1} << 31)) {
        // One read of the size the file has; a file that grew meanwhile
        // gives its rest below.
        bytes.resize(static_cast<std::size_t>(size));
        file.read(bytes.data(), static_cast<std::streamsize>(size));
        bytes.resize(static_cast<std::size_t>(file.gcount()));
        if (file.bad())
            return false;
        if (!file.eof())
            bytes.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return !file.bad();
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

} // namespace

bool readFileBytes(const std::filesystem::path& path, std::string& bytes)
{
    bytes.clear();
    // A folder opens as a stream on some systems and fails on the first read.
    std::error_code folderError;
    if (std::filesystem::is_directory(path, folderError))
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // A read the system refuses ends the stream with an exception on some
    // library versions: it is a file that cannot be read.
    try {
        return readOpenFile(file, path, bytes);
    } catch (const std::exception&) {
        bytes.clear();
        return false;
    }
}

bool mayHoldText(std::string_view bytes, std::string_view text)
{
    if (bytes.find(text) != std::string_view::npos || bytes.find('&') != std::string_view::npos)
        return true;
    // Any other encoding may spell the text in other bytes: UTF-16 and
    // UTF-32 (with or without a byte order mark, they hold zero bytes), and
    // whatever the declaration names.
    if (bytes.find('\0') != std::string_view::npos)
        return true;
    if (!bytes.starts_with("<?xml") && !bytes.starts_with("\xEF\xBB\xBF<?xml"))
        return false;
    const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    const auto encoding = declaration.find("encoding");
    if (encoding == std::string_view::npos)
        return false;
    const auto quote = declaration.find_first_of("'\"", encoding);
    if (quote == std::string_view::npos)
        return true;
    const auto close = declaration.find(declaration[quote], quote + 1);
    std::string name(declaration.substr(quote + 1, close == std::string_view::npos ? 0 : close - quote - 1));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return name != "UTF-8" && name != "UTF8";
}

std::optional<std::vector<std::vector<std::string>>> glanceChildAttributes(std::string_view bytes,
                                                                           std::string_view rootName,
                                                                           std::string_view childName,
                                                                           const std::vector<std::string>& names)
{
    initialiseParser();
    std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> reader(
        xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, parseOptions),
        &xmlFreeTextReader);
    if (!reader)
        return std::nullopt;
    std::vector<std::vector<std::string>> found;
    bool inChild = false;
    while (xmlTextReaderRead(reader.get()) == 1) {
        const int type = xmlTextReaderNodeType(reader.get());
        const int depth = xmlTextReaderDepth(reader.get());
        if (type == XML_READER_TYPE_DOCUMENT_TYPE)
            return std::nullopt;
        if (type == XML_READER_TYPE_END_ELEMENT && depth == 1 && inChild)
            return found;
        if (type != XML_READER_TYPE_ELEMENT)
            continue;
        if (depth == 0 && view(xmlTextReaderConstName(reader.get())) != rootName)
            return std::nullopt;
        if (depth == 1 && !inChild && view(xmlTextReaderConstLocalName(reader.get())) == childName) {
            if (xmlTextReaderIsEmptyElement(reader.get()) == 1)
                return found;
            inChild = true;
        }
        if (depth != 2 || !inChild)
            continue;
        std::vector<std::string> values(names.size());
        for (int more = xmlTextReaderMoveToFirstAttribute(reader.get()); more == 1;
             more = xmlTextReaderMoveToNextAttribute(reader.get())) {
            const std::string_view name = view(xmlTextReaderConstName(reader.get()));
            if (name.find(':') != std::string_view::npos)
                return std::nullopt;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (names[i] == name)
                    values[i] = view(xmlTextReaderConstValue(reader.get()));
            }
        }
        xmlTextReaderMoveToElement(reader.get());
        found.push_back(std::move(values));
    }
    return std::nullopt;
}

bool Document::load(const std::filesystem::path& path)
{
    reset();
    std::string bytes;
    if (!readFileBytes(path, bytes))
        return false;
    return parse(bytes);
}

bool Document::parse(std::string_view bytes)
{
    reset();
    refusedEntity_ = false;
    doc_ = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, parseOptions);
    if (doc_ != nullptr && declaresExternalEntity(doc_)) {
        reset();
        refusedEntity_ = true;
    }
    if (doc_ != nullptr)
        return xmlDocGetRootElement(doc_) != nullptr;
    if (onlyProlog(bytes)) {
        doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        return true;
    }
    return false;
}

Element Document::create(std::string_view rootName)
{
    reset();
    doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlNode* root = xmlNewDocNode(doc_, nullptr, chars(std::string(rootName)), nullptr);
    xmlDocSetRootElement(doc_, root);
    return Element(root);
}

Element Document::root() const { return Element(doc_ == nullptr ? nullptr : xmlDocGetRootElement(doc_)); }

std::string Document::toString() const
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (const xmlNode* root = doc_ == nullptr ? nullptr : xmlDocGetRootElement(doc_))
        writeElement(out, root, 0);
    return out;
}

bool Document::save(const std::filesystem::path& path) const
{
    return writeFileReplacing(path, toString());
}

} // namespace lumo::xml
