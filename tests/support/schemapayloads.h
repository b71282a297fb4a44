#pragma once

// Random payloads laid out by a schema type, field by field, and whole files of them: inputs for
// the benchmarks and fuzz seeds of the payload walkers.

#include "xombuilder.h"

#include <QRandomGenerator>

struct XomTypeDesc;
class XomSchema;

struct SchemaPayloadOptions
{
    quint32 stringCount = 1; // string indexes are drawn below this
    quint32 containerCount = 1; // container references are drawn from 0 to this
    int targetSize = 256; // collections are sized so the payload comes near this many bytes
};

// Encodes a random value for every field of the type inside the version window of zver, in the
// type's field order, and stops at the first field no walker decodes (kind 0 or 19).
QByteArray schemaPayload(
    const XomTypeDesc &type, qint32 zver, QRandomGenerator &rng, const SchemaPayloadOptions &options);

// A file of `containers` objects of random schema types (one type-table entry per type used,
// grouped as the format requires), `strings` strings, payload targets between 8 and 2000 bytes
// averaging about `averageSize`. Only the first container lacks a CTNR header, as only it can.
XomBuilder schemaLaidOutFile(const XomSchema &schema, quint32 seed, int containers, int strings, int averageSize);

// A test's own schema text, loaded once; a text that does not load stops the test program.
XomSchema schemaFromText(const char *text);

// The built-in schema, loaded once.
const XomSchema &builtInSchema();
