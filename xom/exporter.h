#pragma once

// XOM to XML: turns a loaded XomFile into the converter's XML document and writes it.
// Runs on the calling thread and touches only the model of that call.

#include "xomcallbacks.h"

#include <string>

class XomFile;

// Fills the containers' ids, writes the document to outPath; false with file.error set otherwise.
bool exportXml(XomFile &file, const std::string &schemaPath, const std::string &outPath, ProgressCallback progress,
               LogCallback log);
