/*
 * Reads XML text into an owned element tree in one forward pass of recursive descent, with a byte
 * cursor, pos_, that the parsing methods share and move. An element reads its attributes, then its
 * content, which reads child elements in turn. A step that fails records its message and returns
 * false, and its callers do the same at once, so the first fault ends the whole parse. Entity
 * decoding needs none of this state and works on a plain piece of text.
 */
#include "pelorin/core/XmlParser.h"

#include "pelorin/core/Utf8.h"
#include "pelorin/core/Hex.h"

#include <cstdint>

namespace pelorin {

namespace {

// The root is at depth 0, so 1,001 nested levels are read; the limit also bounds the recursion.
constexpr int kMaxDepth = 1001;

// A reference whose ";" lies this many bytes or more after its "&" is not one: the longest name taken
// is 11 bytes, which also keeps the search for the ";" from running across the whole text.
constexpr std::size_t kMaxReferenceSpan = 13;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes from 0x80 up pass, so a multi-byte UTF-8 name is taken whole without being decoded. The
// first byte has no stricter rule: a name may start with a digit or '-'.
constexpr bool isNameByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == ':' || b == '.' ||
           b == '-' || b == '_' || b >= 0x80;
}

constexpr int digitValue(char c, int base)
{
    const int value = hexDigitValue(c);
    return value < base ? value : -1;
}

bool onlySpace(std::string_view text)
{
    for (const char c : text)
        if (!isSpace(c))
            return false;
    return true;
}

// Takes the text between '&' and ';', without either. An unknown name is written back with both
// put round it again, so nothing of the source text is lost.
void appendReference(std::string& out, std::string_view name)
{
    if (name == "lt")
        out += '<';
    else if (name == "gt")
        out += '>';
    else if (name == "amp")
        out += '&';
    else if (name == "quot")
        out += '"';
    else if (name == "apos")
        out += '\'';
    else if (!name.empty() && name[0] == '#') {
        std::size_t i = 1;
        int base = 10;
        if (i < name.size() && (name[i] == 'x' || name[i] == 'X')) {
            base = 16;
            ++i;
        }
        // Wraps like the 32-bit value it is; appendCodePoint turns what is out of range into U+FFFD.
        std::uint32_t value = 0;
        for (; i < name.size() && digitValue(name[i], base) >= 0; ++i)
            value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digitValue(name[i], base));
        appendCodePoint(out, value);
    } else {
        out += '&';
        out += name;
        out += ';';
    }
}

// Serves one parse: pos_ and error_ are never reset. It keeps a view of the text and a reference
// to the options, so both must outlive it.
class XmlParser {
public:
    XmlParser(std::string_view text, const XmlParseOptions& options) : text_(text), options_(options) {}

    XmlParseResult parse()
    {
        XmlParseResult result;
        if (text_.size() >= 3 && text_.substr(0, 3) == kByteOrderMark)
            pos_ = 3;
        std::unique_ptr<XmlElement> root;
        bool ok = skipMisc();
        ok = ok && parseElement(0, root);
        ok = ok && skipMisc();
        // skipMisc stops without an error at what it does not know, so a second root or stray text
        // shows up only here.
        if (ok && pos_ != text_.size()) {
            error_ = "content after the root element";
            ok = false;
        }
        if (ok) {
            result.root = std::move(root);
            result.ok = true;
        } else {
            result.error = error_.empty() ? std::string("error") : error_;
        }
        return result;
    }

private:
    // Relies on pos_ never passing the end of the text: this subtraction would wrap, and substr in
    // startsWith would throw.
    std::size_t remaining() const { return text_.size() - pos_; }
    bool startsWith(std::string_view prefix) const { return text_.substr(pos_).starts_with(prefix); }

    // Returns false so that a caller can fail with "return setError(...)". The first message
    // stays; its offset counts bytes from the start of the text, a byte order mark included.
    bool setError(std::string_view message)
    {
        if (error_.empty())
            error_ = std::string(message) + " at offset " + std::to_string(pos_);
        return false;
    }

    void skipSpace()
    {
        while (pos_ < text_.size() && isSpace(text_[pos_]))
            ++pos_;
    }

    // Searches from the construct's own first byte, so "<!-->" is a complete comment.
    bool skipPast(std::string_view terminator)
    {
        const std::size_t found = text_.find(terminator, pos_);
        if (found == std::string_view::npos)
            return setError("unterminated construct");
        pos_ = found + terminator.size();
        return true;
    }

    // Brackets are counted because an internal subset has '>' of its own: in "<!DOCTYPE a
    // [<!ELEMENT a ANY>]>" the first is met with the count at 1 and passed over, the second at 0
    // ends the declaration. If no end is found, the cursor stops at the end of the text.
    void skipDocType()
    {
        int brackets = 0;
        for (; pos_ < text_.size(); ++pos_) {
            const char c = text_[pos_];
            if (c == '[')
                ++brackets;
            else if (c == ']')
                --brackets;
            else if (c == '>' && brackets <= 0) {
                ++pos_;
                return;
            }
        }
    }

    // False only for an unterminated comment or instruction. Anything else it cannot skip is left
    // under the cursor with true, for the caller to judge.
    bool skipMisc()
    {
        for (;;) {
            skipSpace();
            if (remaining() < 2)
                return true;
            if (remaining() >= 4 && startsWith("<!--")) {
                if (!skipPast("-->"))
                    return false;
                continue;
            }
            if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return false;
                continue;
            }
            if (remaining() < 9)
                return true;
            if (startsWith("<!DOCTYPE") || startsWith("<!doctype")) {
                skipDocType();
                continue;
            }
            return true;
        }
    }

    std::string_view readName()
    {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && isNameByte(text_[pos_]))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // Called before a child element and at the closing tag, which keeps text and children in
    // document order. Comments, instructions and CDATA do not flush, so "a<!--x-->b" becomes one
    // text node "ab".
    void flushText(std::string& pending, XmlElement& element)
    {
        if (pending.empty())
            return;
        if (!(options_.ignoreWhitespaceText && onlySpace(pending)))
            element.addText(std::move(pending));
        // A moved-from string has no specified content, so it is emptied before more text is
        // gathered in it.
        pending.clear();
    }

    // Starts right after the tag name and ends past the '>' or "/>"; hasContent is set only on
    // success. A repeated name keeps its first position and takes the last value, as setAttribute
    // does.
    bool parseAttributes(XmlElement& element, bool& hasContent)
    {
        for (;;) {
            skipSpace();
            if (pos_ >= text_.size()) {
                pos_ = text_.size();
                return setError("unexpected end in tag");
            }
            if (startsWith("/>")) {
                pos_ += 2;
                hasContent = false;
                return true;
            }
            if (text_[pos_] == '>') {
                ++pos_;
                hasContent = true;
                return true;
            }
            const std::string_view name = readName();
            if (name.empty())
                return setError("bad attribute");
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != '=')
                return setError("expected '='");
            ++pos_;
            skipSpace();
            if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\''))
                return setError("expected quote");
            const char quote = text_[pos_++];
            // The value ends at the same kind of quote that opened it, so the other kind may stand
            // inside. Decoding comes after this search, so a "&quot;" cannot end the value.
            const std::size_t end = text_.find(quote, pos_);
            if (end == std::string_view::npos)
                return setError("unterminated attribute");
            element.setAttribute(name, decodeXmlEntities(text_.substr(pos_, end - pos_)));
            pos_ = end + 1;
        }
    }

    bool parseContent(XmlElement& element, int depth)
    {
        std::string pending;
        for (;;) {
            if (pos_ >= text_.size())
                return setError("unexpected end of document");
            if (startsWith("</")) {
                flushText(pending, element);
                pos_ += 2;
                const std::string_view name = readName();
                if (name != element.getTag())
                    return setError("mismatched closing tag </" + std::string(name) + "> for <" + element.getTag() +
                                    ">");
                skipSpace();
                if (pos_ >= text_.size() || text_[pos_] != '>')
                    return setError("expected '>'");
                ++pos_;
                return true;
            }
            if (startsWith("<!--")) {
                if (!skipPast("-->"))
                    return false;
            } else if (startsWith("<![CDATA[")) {
                // CDATA goes in undecoded, so "&lt;" stays four characters, and it joins the text
                // gathered around it.
                pos_ += 9;
                const std::size_t end = text_.find("]]>", pos_);
                if (end == std::string_view::npos)
                    return setError("unterminated CDATA");
                pending.append(text_.substr(pos_, end - pos_));
                pos_ = end + 3;
            } else if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return false;
            } else if (text_[pos_] == '<') {
                flushText(pending, element);
                std::unique_ptr<XmlElement> child;
                if (!parseElement(depth + 1, child))
                    return false;
                element.addChild(std::move(child));
            } else {
                // The first byte is not '<' here, so the run has at least one byte and the loop
                // moves on.
                std::size_t end = text_.find('<', pos_);
                if (end == std::string_view::npos)
                    end = text_.size();
                pending += decodeXmlEntities(text_.substr(pos_, end - pos_));
                pos_ = end;
            }
        }
    }

    // Expects the cursor on '<' and sets out only on success. Recursion runs through parseContent,
    // which passes depth + 1: depth 1000 is still read, 1001 is refused.
    bool parseElement(int depth, std::unique_ptr<XmlElement>& out)
    {
        if (depth >= kMaxDepth)
            return setError("nesting too deep");
        if (pos_ >= text_.size() || text_[pos_] != '<')
            return setError("expected '<'");
        ++pos_;
        const std::string_view tag = readName();
        if (tag.empty())
            return setError("expected tag name");
        // Built completely before it is attached; on failure it is destroyed with everything below it.
        auto element = std::make_unique<XmlElement>(std::string(tag));
        bool hasContent = false;
        if (!parseAttributes(*element, hasContent))
            return false;
        if (hasContent && !parseContent(*element, depth))
            return false;
        out = std::move(element);
        return true;
    }

    std::string_view text_;
    const XmlParseOptions& options_;
    std::size_t pos_ = 0;
    std::string error_;
};

} // namespace

XmlParseResult parseXml(std::string_view text, const XmlParseOptions& options)
{
    return XmlParser(text, options).parse();
}

// What a reference produces is not read again, so "&amp;lt;" gives "&lt;" and not '<'.
std::string decodeXmlEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        // The position found counts from the '&'. In "a&lt;b", amp is 1 and semicolon is 3, so the
        // name is the 2 bytes from 2 on, and reading resumes at 1 + 3 + 1 = 5, the 'b'.
        const std::size_t semicolon = text.substr(amp, kMaxReferenceSpan).find(';');
        if (semicolon == std::string_view::npos) {
            out += '&';
            i = amp + 1;
            continue;
        }
        appendReference(out, text.substr(amp + 1, semicolon - 1));
        i = amp + semicolon + 1;
    }
    return out;
}

} // namespace pelorin
