#include "platform_words.h"

const char kManualPlace[] = "cellgrid.txt, beside cellgrid.exe,";
const bool kSlashAsksForHelp = true;
const char kEndedFromOutside[] =
    "  other  Ctrl-C, Ctrl-Break or a closed console window ended the run,\n"
    "         with a status of Windows' own.\n";
