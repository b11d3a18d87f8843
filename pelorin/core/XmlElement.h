#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// How XmlElement::toString lays out a document; the defaults are those of toString().
struct XmlWriteOptions {
    bool includeDeclaration = true; // the <?xml ...?> line first
    bool singleLine = false;        // no line breaks and no indentation at all
    int indent = 2;                 // spaces per nesting level
    std::string newline = "\n";     // the line-break text
    std::string docType;            // written on its own line after the declaration when not empty
    int wrapAttributesAt = 0;       // attribute wrapping width; 0 or less never wraps
};

// One node of an owned XML tree: an element (tag, attributes, children) or a text node. Names and texts
// are byte strings assumed to hold UTF-8; lookups compare exact bytes and the first match wins.
class XmlElement {
public:
    struct Attribute {
        std::string name;
        std::string value;
    };

    explicit XmlElement(std::string tag = {});
    ~XmlElement();

    XmlElement(const XmlElement&) = delete;
    XmlElement& operator=(const XmlElement&) = delete;

    static std::unique_ptr<XmlElement> createTextNode(std::string text);

    const std::string& getTag() const { return tag_; }
    bool isTextNode() const { return isText_; }
    // The text of a text node; empty for elements, whose text lives in text-node children.
    const std::string& getText() const { return text_; }
    const std::vector<Attribute>& getAttributes() const { return attributes_; }
    const std::vector<std::unique_ptr<XmlElement>>& getChildren() const { return children_; }

    XmlElement* createChild(std::string tag);
    XmlElement* addChild(std::unique_ptr<XmlElement> child);
    void addText(std::string text);

    bool hasAttribute(std::string_view name) const;
    std::string getAttribute(std::string_view name, std::string_view defaultValue = {}) const;
    // The defaults apply only when the attribute is absent: a present but unreadable value gives 0.
    int getIntAttribute(std::string_view name, int defaultValue = 0) const;
    double getDoubleAttribute(std::string_view name, double defaultValue = 0.0) const;
    // "true", "yes" and "y" in any case, or exactly "1", are true; any other present value is false.
    bool getBoolAttribute(std::string_view name, bool defaultValue = false) const;
    // An existing attribute keeps its position and takes the new value; a new one goes last.
    void setAttribute(std::string_view name, std::string value);

    // The first child element (never a text node) with that tag, or null.
    XmlElement* findChild(std::string_view tag) const;
    // All descendant text, depth first.
    std::string getAllText() const;
    std::string getChildText(std::string_view tag, std::string_view defaultValue = {}) const;

    std::string toString(const XmlWriteOptions& options) const;
    std::string toString() const;
    void writeTo(std::string& out, const XmlWriteOptions& options, int depth) const;

private:
    const Attribute* findAttribute(std::string_view name) const;
    std::size_t attributeIndex(std::string_view name) const; // attributes_.size() when absent
    void indexAttribute(std::size_t index);
    void placeAttribute(std::size_t index);
    void appendAllText(std::string& out) const;

    std::string tag_;
    bool isText_ = false;
    std::string text_;
    std::vector<Attribute> attributes_;
    // Once an element has more than a few attributes: an open-addressing table of positions in
    // attributes_ by name hash, so that each look-up (and each attribute read) costs the same however
    // many there are. Empty below that.
    std::vector<std::uint64_t> attributeTable_;
    std::vector<std::unique_ptr<XmlElement>> children_;
};

// An escaped copy for element text or an attribute value. The output is always valid XML 1.0 content:
// bytes that are not valid UTF-8, control characters that XML 1.0 cannot carry in any form and the
// non-characters U+FFFE and U+FFFF come out as U+FFFD.
std::string escapeXml(std::string_view text, bool forAttribute);

} // namespace pelorin
