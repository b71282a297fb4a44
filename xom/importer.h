#pragma once

// XML to XOM: rebuilds a XomFile from a document in the converter's XML format.
// Runs on the calling thread and touches only the model of that call.

#include "xomcallbacks.h"

#include <string>

class XomFile;

// Replaces the model's contents from xmlPath; false with the model's last error set (empty when stopped).
bool importXml(XomFile &file, const std::string &schemaPath, const std::string &xmlPath, ProgressCallback progress,
    LogCallback log);
