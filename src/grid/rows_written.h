// How a fill tells its caller how far it has come.
#pragma once

#include <cstdint>
#include <functional>

// Told the number of rows that have reached the file so far, after each
// block of rows: the file holds those rows whole, in order.
using RowsWritten = std::function<void(std::int32_t rows)>;
