// Ids of the module's string table and the lookup of their texts.
#pragma once

enum TextId {
  kTextSelectFolder = 100,
  kTextExtracting = 101,
  kTextSkipping = 102,
  kTextUnexpectedEnd = 103,
  kTextHeaderCorrupt = 104,
  kTextNoMemory = 107,
  kTextUnknownMethod = 108,
  kTextCannotOpen = 109,
  kTextCannotCreate = 110,
  kTextCannotCreateFolder = 111,
  kTextCrcFailedEncrypted = 112,
  kTextCrcFailed = 113,
  kTextPackedCrcFailed = 114,
  kTextWrongPassword = 115,
  kTextWriteError = 116,
  kTextReadError = 117,
  kTextCloseError = 118,
  kTextVolumeAbsent = 119,
  kTextBadArchive = 120,
  kTextExtractingFrom = 121,
  kTextNextVolume = 123,
  kTextArchiveHeaderCorrupt = 124,
  kTextClose = 125,
  kTextError = 126,
  kTextErrorsEncountered = 127,
  kTextBytes = 128,
  kTextModifiedOn = 129,
  kTextFolderNotAccessible = 130,
  kTextFilesNotCreated = 131,
  kTextFilesCorrupt = 132,
  kTextAllFiles = 133,
  kTextIntroFirst = 150,
  kTextIntroLast = 155,
};

// The built-in text of an id, or an empty string when the id has none.
const char* BuiltinText(int id);

// The text of an id, translated when a translation block is loaded; an id
// without a text gives "". Returns one of 8 rotating buffers, so up to 8
// results may be used at the same time.
const char* LoadText(int id);
