# cmake -DIN=<source list> -DOUT=<list beside the executables> -P chat_words_build.cmake
# The word list the chat filter reads: the source list without its notes
# (lines that begin with "#") and empty lines.
file(READ "${IN}" text)
string(REGEX REPLACE "(^|\n)#[^\n]*" "\\1" text "${text}")
string(REGEX REPLACE "\n\n+" "\n" text "${text}")
string(REGEX REPLACE "^\n" "" text "${text}")
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
