# Writes the page template (INPUT) into a header (OUTPUT) as one C++ raw string, pageTemplate.
file(READ ${INPUT} content)
string(FIND "${content}" ")page\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string's end, )page\"")
endif()
file(WRITE ${OUTPUT} "// Made from render/outputs/page/page.html by render/outputs/page/embed.cmake.\n#pragma once\n\nconstexpr char pageTemplate[] = R\"page(${content})page\";\n")
