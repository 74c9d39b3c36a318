// The two replies of the dialogue, the count of cells and the choice, read
// as the dialogue reads them: from standard input, or from the words of the
// command line.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "failure.h"
#include "grid_file.h"

// The count, a whole word of digits with an optional sign; on failure what
// was wrong, or the failure of standard input.
Failure read_count(std::istream& in, std::int32_t& n);

// The count as a word of the command line: the same, with nothing after it.
Failure read_count_word(const std::string& word, std::int32_t& n);

// The choice, the number at the start of its reply: kIncorrect for any other
// reply or none at all; a failure only where standard input cannot be read.
Failure read_choice(std::istream& in, Fill& fill);
