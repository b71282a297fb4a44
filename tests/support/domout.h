#pragma once

// The exporter's document built as a pugixml DOM and saved whole: the plain form that the text the
// exporter prints must equal byte for byte. For tests and fuzzing only; one thread.

#include "xmlout.h"

#include <pugixml.hpp>

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

// The whole document as a pugixml DOM, saved at the end: the plain form the text must equal.
// Every call that can fail is checked, since pugixml reports a refused allocation only by its
// result.
class DomOut final : public XmlOut
{
public:
    DomOut();

    void declaration() override;
    void open(std::string_view name) override;
    void attribute(const char *name, std::string_view value) override;
    void text(std::string_view value) override;
    void close() override { current = current.parent(); }
    bool good() const override { return ok; }

    void save(pugi::xml_writer &writer) const;

private:
    void check(bool done) { ok = ok && done; }

    pugi::xml_document document;
    pugi::xml_node current;
    bool ok = true;
};

// Serialisation sink that drops the control bytes XML cannot carry (pugixml writes element names
// as they are) and hands the rest on in large blocks, to a string or to a stream.
class FilteringSink final : public pugi::xml_writer
{
public:
    explicit FilteringSink(std::string &target);
    explicit FilteringSink(std::ostream &target);

    void write(const void *data, size_t size) override;
    bool flush();

private:
    static constexpr size_t kBlock = 1 << 20;
    std::string *memory = nullptr;
    std::ostream *stream = nullptr;
    std::string block;
};

class Exporter;

// The document the exporter prints, built as a DOM and saved as the exporter saves it (control bytes
// dropped); false when the DOM could not be completed.
bool wholeDocument(Exporter &exporter, std::string &out);
