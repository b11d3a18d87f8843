#include "pelorin/core/XmlElement.h"

#include "pelorin/core/FreePacing.h"
#include "pelorin/core/NumberText.h"
#include "pelorin/core/Utf8.h"
#include "pelorin/core/TextCase.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace pelorin {

namespace {

// The 38-byte declaration that opens every document we write.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Up to this many attributes a look-up simply walks the list; beyond, the table indexes them.
constexpr std::size_t kLinearAttributeSearch = 8;
// A table entry: the high half of the name's hash over the attribute's position.
constexpr std::uint64_t kNoAttribute = UINT64_MAX;
constexpr std::uint64_t kIndexMask = 0xFFFFFFFFu;
constexpr std::uint64_t kTagMask = ~kIndexMask;

constexpr std::uint64_t tableTag(std::size_t hash)
{
    return static_cast<std::uint64_t>(hash) & kTagMask;
}

// Written in place of anything XML 1.0 cannot hold: a name character that is not allowed, or an empty name.
constexpr char kNameReplacement = '_';

constexpr bool inRange(std::uint32_t cp, std::uint32_t first, std::uint32_t last)
{
    return cp >= first && cp <= last;
}

// The characters a document may hold at all (XML 1.0 production Char); TAB, LF and CR are the only
// controls, and U+FFFE / U+FFFF are excluded.
constexpr bool isXmlChar(std::uint32_t cp)
{
    return cp == 0x09 || cp == 0x0A || cp == 0x0D || inRange(cp, 0x20, 0xD7FF) || inRange(cp, 0xE000, 0xFFFD) ||
           inRange(cp, 0x10000, 0x10FFFF);
}

// XML 1.0 (fifth edition) NameStartChar and NameChar.
constexpr bool isNameStartChar(std::uint32_t cp)
{
    return cp == ':' || cp == '_' || inRange(cp, 'A', 'Z') || inRange(cp, 'a', 'z') || inRange(cp, 0xC0, 0xD6) ||
           inRange(cp, 0xD8, 0xF6) || inRange(cp, 0xF8, 0x2FF) || inRange(cp, 0x370, 0x37D) ||
           inRange(cp, 0x37F, 0x1FFF) || inRange(cp, 0x200C, 0x200D) || inRange(cp, 0x2070, 0x218F) ||
           inRange(cp, 0x2C00, 0x2FEF) || inRange(cp, 0x3001, 0xD7FF) || inRange(cp, 0xF900, 0xFDCF) ||
           inRange(cp, 0xFDF0, 0xFFFD) || inRange(cp, 0x10000, 0xEFFFF);
}

constexpr bool isNameChar(std::uint32_t cp)
{
    return isNameStartChar(cp) || cp == '-' || cp == '.' || inRange(cp, '0', '9') || cp == 0xB7 ||
           inRange(cp, 0x300, 0x36F) || inRange(cp, 0x203F, 0x2040);
}

// The next code point of `text`, or U+FFFD with `valid` false when the bytes there are not UTF-8 (the
// decoder then steps over one byte only, which tells it apart from an encoded U+FFFD).
std::uint32_t decodeChecked(std::string_view text, std::size_t& position, bool& valid)
{
    const std::size_t start = position;
    const std::uint32_t cp = utf8Decode(text, position);
    valid = !(cp == kReplacementCharacter && position - start == 1);
    return cp;
}

bool isValidName(std::string_view name)
{
    if (name.empty())
        return false;
    std::size_t position = 0;
    bool first = true;
    while (position < name.size()) {
        bool valid = true;
        const std::uint32_t cp = decodeChecked(name, position, valid);
        if (!valid || !(first ? isNameStartChar(cp) : isNameChar(cp)))
            return false;
        first = false;
    }
    return true;
}

// Tags and attribute names are written as they are when they are valid XML names (the usual case);
// otherwise every offending character becomes "_" so that the document stays well-formed.
std::string writableName(std::string_view name)
{
    if (isValidName(name))
        return std::string(name);
    if (name.empty())
        return std::string(1, kNameReplacement);
    std::string out;
    std::size_t position = 0;
    bool first = true;
    while (position < name.size()) {
        const std::size_t start = position;
        bool valid = true;
        const std::uint32_t cp = decodeChecked(name, position, valid);
        if (valid && (first ? isNameStartChar(cp) : isNameChar(cp)))
            out.append(name.substr(start, position - start));
        else if (valid && first && isNameChar(cp))
            out.append(1, kNameReplacement).append(name.substr(start, position - start));
        else
            out += kNameReplacement;
        first = false;
    }
    return out;
}

void appendSpaces(std::string& out, long long count)
{
    if (count > 0)
        out.append(static_cast<std::size_t>(count), ' ');
}

} // namespace

XmlElement::XmlElement(std::string tag) : tag_(std::move(tag)) {}

XmlElement::~XmlElement() { paceTreeFreeing(); }

std::unique_ptr<XmlElement> XmlElement::createTextNode(std::string text)
{
    auto node = std::make_unique<XmlElement>();
    node->isText_ = true;
    node->text_ = std::move(text);
    return node;
}

XmlElement* XmlElement::createChild(std::string tag)
{
    return addChild(std::make_unique<XmlElement>(std::move(tag)));
}

XmlElement* XmlElement::addChild(std::unique_ptr<XmlElement> child)
{
    children_.push_back(std::move(child));
    return children_.back().get();
}

void XmlElement::addText(std::string text)
{
    addChild(createTextNode(std::move(text)));
}

std::size_t XmlElement::attributeIndex(std::string_view name) const
{
    if (attributeTable_.empty()) {
        for (std::size_t i = 0; i < attributes_.size(); ++i)
            if (attributes_[i].name == name)
                return i;
        return attributes_.size();
    }
    const std::size_t hash = std::hash<std::string_view> {}(name);
    const std::uint64_t tag = tableTag(hash);
    const std::size_t mask = attributeTable_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint64_t entry = attributeTable_[slot];
        if (entry == kNoAttribute)
            return attributes_.size();
        // The hash bits kept with each position spare most probes a look at the attribute itself.
        if ((entry & kTagMask) == tag && attributes_[entry & kIndexMask].name == name)
            return entry & kIndexMask;
    }
}

void XmlElement::indexAttribute(std::size_t index)
{
    const std::size_t count = attributes_.size();
    if (count <= kLinearAttributeSearch)
        return;
    // Kept at most half full, so probes stay short; rebuilt whole when it grows.
    if (attributeTable_.size() < 2 * count) {
        std::size_t size = 64;
        while (size < 4 * count)
            size *= 2;
        attributeTable_.assign(size, kNoAttribute);
        for (std::size_t i = 0; i < count; ++i)
            placeAttribute(i);
        return;
    }
    placeAttribute(index);
}

void XmlElement::placeAttribute(std::size_t index)
{
    const std::size_t hash = std::hash<std::string_view> {}(attributes_[index].name);
    const std::size_t mask = attributeTable_.size() - 1;
    std::size_t slot = hash & mask;
    while (attributeTable_[slot] != kNoAttribute)
        slot = (slot + 1) & mask;
    attributeTable_[slot] = tableTag(hash) | index;
}

const XmlElement::Attribute* XmlElement::findAttribute(std::string_view name) const
{
    const std::size_t index = attributeIndex(name);
    return index < attributes_.size() ? &attributes_[index] : nullptr;
}

bool XmlElement::hasAttribute(std::string_view name) const
{
    return findAttribute(name) != nullptr;
}

std::string XmlElement::getAttribute(std::string_view name, std::string_view defaultValue) const
{
    const Attribute* attribute = findAttribute(name);
    return std::string(attribute ? std::string_view(attribute->value) : defaultValue);
}

int XmlElement::getIntAttribute(std::string_view name, int defaultValue) const
{
    const Attribute* attribute = findAttribute(name);
    if (!attribute)
        return defaultValue;
    // The low 32 bits of the 64-bit reading.
    return static_cast<int>(static_cast<std::uint32_t>(getIntValue(trim(attribute->value))));
}

double XmlElement::getDoubleAttribute(std::string_view name, double defaultValue) const
{
    const Attribute* attribute = findAttribute(name);
    return attribute ? getDoubleValue(trim(attribute->value)) : defaultValue;
}

bool XmlElement::getBoolAttribute(std::string_view name, bool defaultValue) const
{
    const Attribute* attribute = findAttribute(name);
    if (!attribute)
        return defaultValue;
    const std::string value = trim(attribute->value);
    return compareIgnoreCase(value, "true") == 0 || compareIgnoreCase(value, "yes") == 0 ||
           compareIgnoreCase(value, "y") == 0 || value == "1";
}

void XmlElement::setAttribute(std::string_view name, std::string value)
{
    const std::size_t index = attributeIndex(name);
    if (index < attributes_.size()) {
        attributes_[index].value = std::move(value);
        return;
    }
    attributes_.push_back({std::string(name), std::move(value)});
    indexAttribute(index);
}

XmlElement* XmlElement::findChild(std::string_view tag) const
{
    for (const auto& child : children_)
        if (!child->isText_ && child->tag_ == tag)
            return child.get();
    return nullptr;
}

void XmlElement::appendAllText(std::string& out) const
{
    if (isText_) {
        out += text_;
        return;
    }
    for (const auto& child : children_)
        child->appendAllText(out);
}

std::string XmlElement::getAllText() const
{
    std::string out;
    appendAllText(out);
    return out;
}

std::string XmlElement::getChildText(std::string_view tag, std::string_view defaultValue) const
{
    const XmlElement* child = findChild(tag);
    return child ? child->getAllText() : std::string(defaultValue);
}

std::string XmlElement::toString() const
{
    return toString(XmlWriteOptions{});
}

std::string XmlElement::toString(const XmlWriteOptions& options) const
{
    std::string out;
    if (options.includeDeclaration) {
        out += kDeclaration;
        if (!options.singleLine)
            out += options.newline;
    }
    if (!options.docType.empty()) {
        out += options.docType;
        if (!options.singleLine)
            out += options.newline;
    }
    writeTo(out, options, 0);
    if (!options.singleLine)
        out += options.newline;
    return out;
}

void XmlElement::writeTo(std::string& out, const XmlWriteOptions& options, int depth) const
{
    if (isText_) {
        out += escapeXml(text_, false);
        return;
    }
    const long long indent = std::max(0, options.indent);
    const std::string tag = writableName(tag_);
    out += '<';
    out += tag;

    // Names that had to be mended may now repeat one written before; a repeated attribute would make
    // the document ill-formed, so the later one is left out. Valid names are unique already, so the
    // names written are only collected from the first mended one on.
    std::unordered_set<std::string> written;
    bool mendedName = false;
    long long sinceWrap = 0;
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
        const Attribute& attribute = attributes_[i];
        std::string name = writableName(attribute.name);
        if (name != attribute.name && !mendedName) {
            mendedName = true;
            for (std::size_t before = 0; before < i; ++before)
                written.insert(attributes_[before].name);
        }
        if (mendedName && !written.insert(name).second)
            continue;
        if (!options.singleLine && options.wrapAttributesAt > 0 && sinceWrap > options.wrapAttributesAt) {
            out += options.newline;
            appendSpaces(out, static_cast<long long>(tag.size()) + indent * depth + 1);
            sinceWrap = 0;
        }
        const std::size_t before = out.size();
        out += ' ';
        out += name;
        out += "=\"";
        out += escapeXml(attribute.value, true);
        out += '"';
        sinceWrap += static_cast<long long>(out.size() - before);
    }

    if (children_.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    bool inlineLayout = options.singleLine;
    if (!inlineLayout) {
        bool allText = true;
        for (const auto& child : children_) {
            if (!child->isText_)
                allText = false;
            else if (containsNonWhitespace(child->text_))
                inlineLayout = true;
        }
        inlineLayout = inlineLayout || allText;
    }
    if (inlineLayout) {
        for (const auto& child : children_)
            child->writeTo(out, options, depth + 1);
    } else {
        for (const auto& child : children_) {
            if (child->isText_)
                continue;
            out += options.newline;
            appendSpaces(out, (depth + 1) * indent);
            child->writeTo(out, options, depth + 1);
        }
        out += options.newline;
        appendSpaces(out, depth * indent);
    }
    out += "</";
    out += tag;
    out += '>';
}

std::string escapeXml(std::string_view text, bool forAttribute)
{
    // U+FFFD, for what XML 1.0 cannot carry.
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const auto byte = static_cast<unsigned char>(text[position]);
        if (byte >= 0x80) {
            const std::size_t start = position;
            bool valid = true;
            const std::uint32_t cp = decodeChecked(text, position, valid);
            if (valid && isXmlChar(cp))
                out.append(text.substr(start, position - start));
            else
                out += kReplacement;
            continue;
        }
        ++position;
        switch (byte) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += forAttribute ? "&#9;" : "\t"; break;
        case '\n': out += forAttribute ? "&#10;" : "\n"; break;
        case '"': out += forAttribute ? "&quot;" : "\""; break;
        case '\'': out += forAttribute ? "&apos;" : "'"; break;
        default:
            // Other controls have no form in XML 1.0, not even as a character reference.
            if (byte < 0x20)
                out += kReplacement;
            else
                out += static_cast<char>(byte);
        }
    }
    return out;
}

} // namespace pelorin
