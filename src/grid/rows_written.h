// How a fill tells its caller how far it has come.
#pragma once

#include <cstdint>
#include <functional>

// Told the number of rows written so far, after each block of rows.
using RowsWritten = std::function<void(std::int32_t rows)>;
