// How a fill tells its caller how far it has come.
#pragma once

#include <cstdint>

#include "function_ref.h"

// Told the number of rows that have reached the file so far, after each
// block of rows: the file holds those rows whole, in order. It takes no
// memory for the length of the fill.
using RowsWritten = FunctionRef<void(std::int32_t rows)>;
