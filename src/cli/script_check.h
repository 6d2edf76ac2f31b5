// The script checker of `vaz`: reads an SFX script line by line exactly as
// the module does (through the module's own script reader) and reports what
// would not do what its author most likely meant: unknown commands, values
// the module ignores, blocks without their closing line, commands given
// twice, programs and shortcut targets that are not in the payload, and
// names that reach outside the destination.
#pragma once

#include <string>
#include <vector>

struct ScriptIssue {
  int line;  // 1-based line of the script as an editor counts it; 0 for the whole script
  std::string message;
};

// The archived names of the payload ('\' or '/' between folders, UTF-8).
// Without a payload the targets are not checked.
struct ScriptPayload {
  bool known = false;
  std::vector<std::string> names;
};

// The script's bytes as the archive comment will hold them: UTF-16 text with
// its byte-order mark and UTF-8 with or without one become UTF-8, other
// bytes stay as they are.
std::string ScriptText(const std::vector<unsigned char>& bytes);

// Checks text (as returned by ScriptText) against the payload; the issues in
// the order of their lines.
std::vector<ScriptIssue> CheckScript(const std::string& text, const ScriptPayload& payload);

// Prints the issues to stderr, one line each: "FILE:LINE: warning: ..." (or
// "error:" when strict). Returns the number printed.
size_t PrintScriptIssues(const std::string& file, const std::vector<ScriptIssue>& issues, bool strict);

struct ScannedFile;
// The check of `vaz a -z` and `vaz sfx -script`, over the files the archive
// will hold: prints the findings; false (nothing may be written) when strict
// and something was found.
bool CheckArchiveScript(const char* commandName, const std::vector<unsigned char>& script,
                        const std::string& scriptFile, const std::vector<ScannedFile>& files, bool strict);

// The comment of an existing archive or installer (the script, as the
// module reads it, in UTF-8) and its entry names; false when the file is no
// archive or has no readable comment.
bool ReadArchiveScript(const std::string& path, std::string* script, ScriptPayload* payload);

int RunCheckScript(const std::vector<std::string>& args);
void PrintCheckScriptHelp();
