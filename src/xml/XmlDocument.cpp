#include "xml/XmlDocument.h"

#include "xml/AtomicFile.h"

#include <pugixml.hpp>

#include <sstream>

namespace lumo::xml {

namespace {

pugi::xml_node nodeOf(pugi::xml_node_struct* node) { return pugi::xml_node(node); }

std::string_view localPart(std::string_view name)
{
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string asString(std::string_view view) { return std::string(view); }

} // namespace

std::string Element::name() const { return nodeOf(node_).name(); }

std::string Element::localName() const { return asString(localPart(nodeOf(node_).name())); }

Element Element::child(std::string_view localName) const
{
    for (pugi::xml_node node : nodeOf(node_).children()) {
        if (node.type() == pugi::node_element && localPart(node.name()) == localName)
            return Element(node.internal_object());
    }
    return Element();
}

std::vector<Element> Element::children() const
{
    std::vector<Element> elements;
    for (pugi::xml_node node : nodeOf(node_).children()) {
        if (node.type() == pugi::node_element)
            elements.push_back(Element(node.internal_object()));
    }
    return elements;
}

std::string Element::text() const
{
    std::string text;
    for (pugi::xml_node node : nodeOf(node_).children()) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            text += node.value();
    }
    return text;
}

void Element::setText(std::string_view text)
{
    pugi::xml_node node = nodeOf(node_);
    if (!node)
        return;
    while (pugi::xml_node old = node.find_child([](pugi::xml_node n) {
               return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
           }))
        node.remove_child(old);
    if (!text.empty())
        node.prepend_child(pugi::node_pcdata).set_value(asString(text).c_str());
}

bool Element::hasAttribute(std::string_view name) const
{
    return static_cast<bool>(nodeOf(node_).attribute(asString(name).c_str()));
}

std::string Element::attribute(std::string_view name) const
{
    return nodeOf(node_).attribute(asString(name).c_str()).value();
}

void Element::setAttribute(std::string_view name, std::string_view value)
{
    pugi::xml_node node = nodeOf(node_);
    if (!node)
        return;
    const std::string key = asString(name);
    pugi::xml_attribute attribute = node.attribute(key.c_str());
    if (!attribute)
        attribute = node.append_attribute(key.c_str());
    attribute.set_value(asString(value).c_str());
}

Element Element::appendChild(std::string_view name)
{
    pugi::xml_node node = nodeOf(node_);
    if (!node)
        return Element();
    return Element(node.append_child(asString(name).c_str()).internal_object());
}

Element Element::appendTextChild(std::string_view name, std::string_view text)
{
    Element element = appendChild(name);
    element.setText(text);
    return element;
}

Document::Document() : doc_(std::make_unique<pugi::xml_document>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

namespace {

// Declarations, comments and processing instructions are kept so that a file
// holding nothing else parses as a document without a root element, which
// readers report differently from text that is not XML at all.
constexpr unsigned parseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;

// pugixml tolerates several top-level elements and stray top-level text;
// neither is a well-formed document.
bool singleRooted(const pugi::xml_document& doc)
{
    int elements = 0;
    for (pugi::xml_node node : doc.children()) {
        if (node.type() == pugi::node_element)
            ++elements;
        else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            return false;
    }
    return elements <= 1;
}

bool accepted(const pugi::xml_parse_result& result, const pugi::xml_document& doc)
{
    if (!result && !(result.status == pugi::status_no_document_element && doc.first_child()))
        return false;
    return singleRooted(doc);
}

} // namespace

bool Document::load(const std::filesystem::path& path)
{
    doc_->reset();
    const pugi::xml_parse_result result = doc_->load_file(path.c_str(), parseOptions);
    if (!accepted(result, *doc_)) {
        doc_->reset();
        return false;
    }
    return true;
}

bool Document::parse(std::string_view bytes)
{
    doc_->reset();
    const pugi::xml_parse_result result = doc_->load_buffer(bytes.data(), bytes.size(), parseOptions);
    if (!accepted(result, *doc_)) {
        doc_->reset();
        return false;
    }
    return true;
}

Element Document::create(std::string_view rootName)
{
    doc_->reset();
    pugi::xml_node declaration = doc_->append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    return Element(doc_->append_child(asString(rootName).c_str()).internal_object());
}

Element Document::root() const { return Element(doc_->document_element().internal_object()); }

std::string Document::toString() const
{
    std::ostringstream out;
    doc_->save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    return out.str();
}

bool Document::save(const std::filesystem::path& path) const
{
    return writeFileReplacing(path, toString());
}

} // namespace lumo::xml
