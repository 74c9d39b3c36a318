// The columns a text takes on a terminal or a console, as its characters
// show there: one each, but two for the wide ones of the East Asian scripts.
#pragma once

#include <cstddef>
#include <string_view>

// The longest start of the UTF-8 text that takes at most `columns` columns,
// ending where a character ends; `taken` gets the columns it takes. A byte
// that begins no character takes one column.
std::string_view cut_to_columns(std::string_view text, std::size_t columns, std::size_t& taken);
