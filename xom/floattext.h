#pragma once

// The importer's float texts: read in the C locale whatever the user's locale is, with a decimal
// comma taken as a point, exactly as strtod and strtof read them. Plain decimal numbers (all the
// exporter writes) skip the run-time library's locale machinery.

#include <cstddef>

// The double value of a float text (strtod of the text with every "," replaced by "."); 0 for null.
double readFloatText(const char *text);

// The floats of a text one after another, as strtof reads them with every "," replaced by ".",
// each read continuing where the previous one ended; stops after `limit` numbers or where none can
// be read. Returns how many were stored into values.
int readFloatList(const char *text, float *values, int limit);
