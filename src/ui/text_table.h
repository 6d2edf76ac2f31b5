// Ids of the module's string table and the lookup of their texts.
#pragma once

#include "platform/text_ids.h"


// The built-in text of an id, or an empty string when the id has none.
const char* BuiltinText(int id);

// The text of an id, translated when a translation block is loaded; an id
// without a text gives "". Returns one of 8 rotating buffers, so up to 8
// results may be used at the same time.
const char* LoadText(int id);
