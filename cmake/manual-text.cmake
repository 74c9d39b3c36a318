# Renders the manual page PAGE as plain text in TEXT, with CR LF line ends,
# for Windows: register WI set to 1 takes the page's Windows passages.
# mandoc's bold and underline (a character, a backspace, a character) become
# the character alone.
file(READ ${PAGE} page)
file(WRITE ${TEXT}.roff ".nr WI 1\n${page}")
execute_process(COMMAND ${MANDOC} -T ascii -O width=78 ${TEXT}.roff
                OUTPUT_VARIABLE text RESULT_VARIABLE status)
file(REMOVE ${TEXT}.roff)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandoc could not render ${PAGE}")
endif()
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
