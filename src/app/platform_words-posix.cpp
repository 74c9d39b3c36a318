#include "platform_words.h"

const char kManualPlace[] = "cellgrid(1)";
const bool kSlashAsksForHelp = false;
const char kEndedFromOutside[] =
    "  128+N  Signal N ended the run: the program ends by the signal itself,\n"
    "         which a POSIX shell shows as 128+N (130 for Ctrl-C).\n";
