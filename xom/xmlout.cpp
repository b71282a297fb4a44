/*
 * Prints the exporter's elements straight into text laid out as pugixml saves a DOM with a TAB
 * indent and no empty-element tags. TextOut keeps a stack of open elements whose start tag stays
 * unfinished until a child, text or close decides how it ends, so attributes must come right after
 * open(). text() writes the end tag itself, and close() then only pops the frame. Output collects
 * in a string; with a stream it is handed over in blocks once it passes about 1 MiB, and finish()
 * writes the rest.
 */
#include "xmlout.h"

#include "xmltext.h"

#include <array>
#include <charconv>
#include <ostream>

namespace {

// The bytes pugixml escapes: in a text every control byte but TAB, LF and CR, "&", "<" and ">";
// in an attribute value every control byte, "&", "<" and '"'. NUL ends the value, as it ends a
// C string there.
struct EscapeTables
{
    std::array<bool, 256> text {};
    std::array<bool, 256> attribute {};
    EscapeTables()
    {
        // Every byte below 32 is marked for attributes and all but TAB, LF and CR for text; NUL is
        // marked too, so appendEscaped can stop at it.
        for (int c = 0; c < 0x20; ++c) {
            text[c] = c != '\t' && c != '\n' && c != '\r';
            attribute[c] = true;
        }
        for (unsigned char c : { '&', '<', '>' })
            text[c] = true;
        for (unsigned char c : { '&', '<', '"' })
            attribute[c] = true;
    }
};

const EscapeTables &escapeTables()
{
    static const EscapeTables tables;
    return tables;
}

void appendEscaped(std::string &out, std::string_view value, const std::array<bool, 256> &special)
{
    const char *p = value.data();
    const char *end = p + value.size();
    while (p < end) {
        const char *run = p;
        // The longest run needing no escape goes out in one append.
        while (p < end && !special[static_cast<unsigned char>(*p)])
            ++p;
        out.append(run, static_cast<size_t>(p - run));
        if (p == end)
            return;
        const unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
        case 0:
            return;
        case '&':
            out.append("&amp;", 5);
            break;
        case '<':
            out.append("&lt;", 4);
            break;
        case '>':
            out.append("&gt;", 4);
            break;
        case '"':
            out.append("&quot;", 6);
            break;
        default: {
            // Only control bytes reach here, all below 32, so two decimal digits suffice: byte 7
            // gives "&#07;".
            const char ref[5] = { '&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';' };
            out.append(ref, 5);
            break;
        }
        }
    }
}

} // namespace

void XmlOut::base64Text(const uint8_t *data, size_t size)
{
    std::string encoded;
    appendBase64(encoded, data, size);
    text(encoded);
}

void XmlOut::attribute(const char *name, uint64_t value)
{
    char buf[24];
    // to_chars writes at most 20 digits for a uint64_t, or a sign and 19 for an int64_t, so 24
    // bytes always suffice and ptr gives the length.
    attribute(name, std::string_view(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf)));
}

void XmlOut::attributeSigned(const char *name, int64_t value)
{
    char buf[24];
    attribute(name, std::string_view(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf)));
}

void XmlOut::attributeFloat(const char *name, float value)
{
    char buf[kXmlFloatChars];
    attribute(name, std::string_view(buf, formatXmlFloat(value, buf)));
}

void XmlOut::text(uint64_t value)
{
    char buf[24];
    text(std::string_view(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf)));
}

void XmlOut::textSigned(int64_t value)
{
    char buf[24];
    text(std::string_view(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf)));
}

void XmlOut::textFloat(float value)
{
    char buf[kXmlFloatChars];
    text(std::string_view(buf, formatXmlFloat(value, buf)));
}

void XmlOut::textElement(std::string_view name, std::string_view value)
{
    // text() already writes the end tag, so close() only pops; an empty value still prints
    // "<name></name>".
    open(name);
    text(value);
    close();
}

void XmlOut::textElement(std::string_view name, uint64_t value)
{
    open(name);
    text(value);
    close();
}

TextOut::TextOut(std::string &target)
    : block(target)
{ }

// The depth frames are nameless with closed start tags, so indentation starts at depth TABs and
// closeStartTag adds nothing for them.
TextOut::TextOut(std::string &target, size_t depth)
    : block(target)
    , stack(depth, Frame { std::string_view(), false, false })
{ }

TextOut::TextOut(std::ostream &target)
    : block(own)
    , stream(&target)
{
    // Room beyond kBlock, as close() flushes only once the block has passed it.
    own.reserve(kBlock + (kBlock >> 2));
}

void TextOut::declaration()
{
    block.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
}

void TextOut::open(std::string_view name)
{
    closeStartTag();
    // One TAB per enclosing element.
    block.append(stack.size(), '\t');
    block.push_back('<');
    appendName(name);
    // Only a view of the name is kept, which is why names must outlive their element.
    stack.push_back(Frame { name, true, false });
}

void TextOut::attribute(const char *name, std::string_view value)
{
    block.push_back(' ');
    block.append(name);
    block.append("=\"", 2);
    appendEscaped(block, value, escapeTables().attribute);
    block.push_back('"');
}

void TextOut::text(std::string_view value)
{
    block.push_back('>');
    appendEscaped(block, value, escapeTables().text);
    endWithText();
}

void TextOut::base64Text(const uint8_t *data, size_t size)
{
    block.push_back('>');
    appendBase64(block, data, size);
    endWithText();
}

void TextOut::close()
{
    // Copied before pop_back, which would leave a reference dangling.
    const Frame frame = stack.back();
    stack.pop_back();
    // With text the end tag is already written; a still open start tag gives "<a></a>" on one
    // line, and after children the end tag gets its own line at the parent's indent.
    if (!frame.hasText) {
        if (frame.tagOpen) {
            block.push_back('>');
        } else {
            block.append(stack.size(), '\t');
        }
        block.append("</", 2);
        appendName(frame.name);
        block.append(">\n", 2);
    }
    // Flushing only after a whole element keeps the stream's blocks made of complete lines.
    if (stream && block.size() >= kBlock)
        flush();
}

void TextOut::elements(const std::string &text)
{
    if (text.empty())
        return;
    closeStartTag();
    if (!stream) {
        block.append(text);
        return;
    }
    // The buffered block goes first so the order holds; the given text is then written directly
    // instead of being copied into the block.
    if (flush())
        stream->write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool TextOut::flush()
{
    if (stream) {
        // After a failure nothing more is written, but the block is still cleared so it cannot
        // grow without bound.
        if (ok && !block.empty())
            stream->write(block.data(), static_cast<std::streamsize>(block.size()));
        block.clear();
        // ok stays false once it has turned false.
        ok = ok && stream->good();
    }
    return ok;
}

bool TextOut::finish()
{
    if (stream && flush()) {
        stream->flush();
        ok = stream->good();
    }
    return ok;
}

void TextOut::closeStartTag()
{
    if (!stack.empty()) {
        Frame &parent = stack.back();
        if (parent.tagOpen) {
            // The first child finishes its parent's start tag and starts a new line.
            block.append(">\n", 2);
            parent.tagOpen = false;
        }
    }
}

void TextOut::appendName(std::string_view name)
{
    // Cut at the first NUL, like values in appendEscaped; an empty name prints ":anonymous".
    const size_t nul = name.find('\0');
    if (nul != std::string_view::npos)
        name = name.substr(0, nul);
    if (name.empty())
        block.append(":anonymous");
    else
        block.append(name.data(), name.size());
}

void TextOut::endWithText()
{
    Frame &frame = stack.back();
    block.append("</", 2);
    appendName(frame.name);
    block.append(">\n", 2);
    frame.tagOpen = false;
    frame.hasText = true;
}
