#pragma once

// The inspector benchmarks' file: containers of random schema types laid out field by field by the built-in
// schema, always from the same seed, so every program that opens "the 60 MB file" opens the same bytes.

#include "schemapayloads.h"

#include "xomschema.h"

#include <QByteArray>

// Collection sizes aim at this many bytes per payload: with the types that end early, 200,000 containers come to
// about 21.8 MB and 6.6 million rows, 550,000 to about 60 MB.
constexpr int kSchemaBenchAverageSize = 203;

inline QByteArray schemaBenchFile(int containers)
{
    XomSchema schema;
    schema.load(":/XOMSCHM.dat");
    return schemaLaidOutFile(schema, 3, containers, 5000, kSchemaBenchAverageSize).build();
}
