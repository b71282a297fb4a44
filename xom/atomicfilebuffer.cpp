/*
 * Adapts an AtomicFile to std::streambuf with no buffer of its own, passing every character
 * straight to AtomicFile::write; a failed write shows up as a stream error.
 */
#include "atomicfilebuffer.h"

#include "atomicfile.h"

AtomicFileBuffer::AtomicFileBuffer(AtomicFile &target)
    : file(target)
{ }

std::streamsize AtomicFileBuffer::xsputn(const char *data, std::streamsize size)
{
    // All or nothing: a failed write reports zero bytes put, so the stream marks itself bad.
    return file.write(data, static_cast<size_t>(size)) ? size : 0;
}

AtomicFileBuffer::int_type AtomicFileBuffer::overflow(int_type ch)
{
    // An end-of-file value carries no character, so nothing is written and success is reported.
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return file.write(&c, 1) ? ch : traits_type::eof();
}
