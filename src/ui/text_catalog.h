// Translated texts: the catalog loaded from the translation block of the module
// file, consulted by LoadText.
#pragma once

#include "ui/text_table.h"

// Translation of a built-in text (looked up by the check value of the text), or
// null when the catalog has none.
const char* Translate(const char* text);
