#pragma once

// XOM to XML: turns a loaded XomFile into the converter's XML document and writes it.
// Runs on the calling thread and touches only the model of that call; a large model's objects are
// printed by worker threads of the call, which read the model only and end before the call returns.

#include "xomcallbacks.h"

#include <string>

class XomFile;
class XomSchema;

// Fills the containers' ids, writes the document to outPath; false with the model's last error set otherwise.
bool exportXml(XomFile &file, const std::string &schemaPath, const std::string &outPath, ProgressCallback progress,
    LogCallback log);

// The same document into memory, with a schema loaded beforehand (fuzzing, measuring, tests);
// false with the model's last error set when it could not be completed.
bool exportXmlToString(XomFile &file, const XomSchema &schema, std::string &out, LogCallback log = {});
