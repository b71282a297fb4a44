#pragma once

// The exporter's XML output, element by element: the document printed as text the way pugixml saves
// a DOM of it. Used inside xom/ (and by tests, which build that DOM to compare). An output belongs to
// one thread.

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// The flags pugixml saves the document with, which the text form prints as well.
constexpr unsigned kXmlSaveFlags = pugi::format_indent | pugi::format_no_empty_element_tags;

// Where the exporter sends the document, element by element. The text form prints each element as
// it comes. Names handed to open() must outlive the element.
class XmlOut
{
public:
    virtual ~XmlOut() = default;

    virtual void declaration() = 0;
    virtual void open(std::string_view name) = 0;
    virtual void attribute(const char *name, std::string_view value) = 0;
    // The element's only content, given before any child element.
    virtual void text(std::string_view value) = 0;
    virtual void base64Text(const uint8_t *data, size_t size);
    virtual void close() = 0;
    // False once anything could not be written: memory refused, or the stream behind it failed.
    virtual bool good() const = 0;

    void attribute(const char *name, uint64_t value);
    void attributeSigned(const char *name, int64_t value);
    void attributeFloat(const char *name, float value);
    void text(uint64_t value);
    void textSigned(int64_t value);
    void textFloat(float value);
    // An element holding text (an empty text when text is empty).
    void textElement(std::string_view name, std::string_view value);
    void textElement(std::string_view name, uint64_t value);
};

// The document as text, printed the way pugixml saves a DOM with a TAB indent and no empty-element
// tags: one element per line, an element whose only content is its text on one line. It goes
// into a string, or in blocks of about 1 MiB into a stream.
class TextOut final : public XmlOut
{
public:
    explicit TextOut(std::string &target);
    // Elements printed inside depth elements whose start tags are already closed.
    TextOut(std::string &target, size_t depth);
    explicit TextOut(std::ostream &target);

    void declaration() override;
    void open(std::string_view name) override;
    void attribute(const char *name, std::string_view value) override;
    void text(std::string_view value) override;
    void base64Text(const uint8_t *data, size_t size) override;
    void close() override;
    bool good() const override { return ok; }

    // Child elements of the open element, printed elsewhere at this depth.
    void elements(const std::string &text);
    // Hands what is left to the stream; false when the stream has failed at any point.
    bool flush();
    bool finish();

private:
    struct Frame
    {
        std::string_view name;
        bool tagOpen = true;
        bool hasText = false;
    };
    static constexpr size_t kBlock = 1 << 20;

    void closeStartTag();
    void appendName(std::string_view name);
    void endWithText();

    std::string own;
    std::string &block;
    std::ostream *stream = nullptr;
    std::vector<Frame> stack;
    bool ok = true;
};
