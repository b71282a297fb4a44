#pragma once

// Loading an XML document of hundreds of MB with progress: pugixml reads and parses a file in one call
// that says nothing for seconds, so the file is read here in slices and the parse is watched through
// pugixml's allocation functions, which this file installs for the whole program (plain malloc and free
// underneath; a load on one thread is not seen by another). Any thread.

#include "xomcallbacks.h"

#include <pugixml.hpp>

#include <cstddef>
#include <filesystem>

// How many bytes of a document lie between two progress reports of loadXmlDocument in the importer.
constexpr size_t kXmlLoadReportBytes = size_t(16) << 20;

// As doc.load_file(path, options, encoding_auto) (the same document, status and offset; the file is not
// found or cannot be read as load_file says), reporting the share of the file read and then of it
// parsed, from percent `from` up to below `to`, each time a further reportBytes are done: a file of
// fewer bytes reports nothing. "reading XML..." while reading, "parsing XML..." while parsing; the
// answers are not read (a load cannot be stopped halfway). Where a document is not parsed in place
// (another encoding than UTF-8), the parse reports nothing. What the callback throws comes out after the
// parse.
pugi::xml_parse_result loadXmlDocument(pugi::xml_document &doc, const std::filesystem::path &path, unsigned options,
    const ProgressCallback &progress, int from, int to, size_t reportBytes);
