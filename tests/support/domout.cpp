/*
 * Builds the exporter's output as a pugixml DOM through the XmlOut calls, then serialises it
 * through FilteringSink, which drops control bytes other than tab, newline and carriage return.
 * DomOut keeps a cursor node: open appends a child and moves into it, attribute and text attach to
 * it, and close returns to the parent. Any failed pugixml call clears ok for good.
 */
#include "domout.h"

#include "exporterinternal.h"

#include <ostream>

// The cursor starts at the document node, so the first open creates the root element.
DomOut::DomOut()
    : current(document)
{ }

void DomOut::declaration()
{
    pugi::xml_node decl = document.append_child(pugi::node_declaration);
    check(decl);
    check(decl.append_attribute("version").set_value("1.0"));
    check(decl.append_attribute("encoding").set_value("utf-8"));
}

void DomOut::open(std::string_view name)
{
    // If the append fails, current becomes a null node, and every later call on it also fails
    // while ok stays false.
    current = current.append_child(pugi::node_element);
    check(current && current.set_name(std::string(name).c_str()));
}

void DomOut::attribute(const char *name, std::string_view value)
{
    check(current.append_attribute(name).set_value(value.data(), value.size()));
}

void DomOut::text(std::string_view value)
{
    check(current.append_child(pugi::node_pcdata).set_value(value.data(), value.size()));
}

void DomOut::save(pugi::xml_writer &writer) const
{
    document.save(writer, "\t", kXmlSaveFlags, pugi::encoding_utf8);
}

FilteringSink::FilteringSink(std::string &target)
    : memory(&target)
{ }

FilteringSink::FilteringSink(std::ostream &target)
    : stream(&target)
{
    block.reserve(kBlock + 4096);
}

void FilteringSink::write(const void *data, size_t size)
{
    // A string target receives bytes directly, while a stream target collects them in block.
    std::string &out = memory ? *memory : block;
    const char *p = static_cast<const char *>(data);
    const char *end = p + size;
    // Each pass copies a run of allowed bytes and then skips a run of control bytes, so "a\x01b"
    // is written as "ab".
    while (p < end) {
        const char *run = p;
        while (p < end && (static_cast<unsigned char>(*p) >= 0x20 || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
        out.append(run, static_cast<size_t>(p - run));
        while (p < end && static_cast<unsigned char>(*p) < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
    }
    // Writes only buffer until block reaches kBlock (1 MiB).
    if (stream && block.size() >= kBlock)
        flush();
}

bool FilteringSink::flush()
{
    if (stream) {
        if (!block.empty())
            stream->write(block.data(), static_cast<std::streamsize>(block.size()));
        stream->flush();
        block.clear();
        return stream->good();
    }
    return true;
}

bool wholeDocument(Exporter &exporter, std::string &out)
{
    DomOut dom;
    if (!exporter.writeDocumentTo(dom))
        return false;
    // The string sink appends to out without clearing it first.
    FilteringSink sink(out);
    dom.save(sink);
    return true;
}
