// vaz u: adds new files and files newer than their entries to an existing
// non-solid archive; every other entry is kept exactly as it is stored.
#include <stdio.h>

#include <filesystem>

#include "cli/arg_lists.h"
#include "cli/archive_update.h"
#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/file_scan.h"
#include "cli/output.h"
#include "driver/error_state.h"
#include "ui/text_table.h"

void PrintUpdateHelp() {
  printf(
      "usage: vaz u [switches] ARCHIVE FILES...\n"
      "\n"
      "Updates ARCHIVE: FILES (as for vaz a) that have no entry yet are added\n"
      "at the end, files newer than their entry replace it in its place, and\n"
      "every other entry (and the comment, unless -z gives a new one) is kept\n"
      "as it is stored, encrypted entries included. Without ARCHIVE, vaz u\n"
      "creates it as vaz a does. Solid archives, volume sets and archives with\n"
      "encrypted headers cannot be updated entry by entry: make them anew with\n"
      "vaz a. The new archive is written beside the old one and replaces it\n"
      "only when it is complete.\n"
      "\n"
      "switches: those of vaz a except -s, -v and -hp\n"
      "\n"
      "exit codes: 0 success (also when everything is up to date), 1 something\n"
      "was skipped, 2 the archive cannot be updated, 5 write error\n");
}

int RunUpdate(const std::vector<std::string>& args) {
  CliArgs a;
  if (!a.Parse(args, AddSwitches())) return UsageError("u", a.error);
  if (a.help) {
    PrintUpdateHelp();
    return kExitSuccess;
  }
  ApplyOutputSwitches(a);
  for (const char* refused : {"s", "v", "hp"})
    if (a.Has(refused)) return UsageError("u", std::string("-") + refused + " cannot be used with u");
  AddRequest request;
  int code = ReadAddRequest("u", a, &request);
  if (code >= 0) return code;
  std::error_code ec;
  UpdateSource source;
  if (std::filesystem::exists(std::filesystem::u8path(request.archive), ec)) {
    code = 0;
    if (!ReadUpdateSource(request.archive, &source, &code)) return code;
    request.update = &source;
  }
  return CreateArchive("u", a, request);
}
