# Writes the text of IN as the C++ string constant SYM to OUT.
file(READ ${IN} text)
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\nextern const char* const ${SYM};\nconst char* const ${SYM} = R\"__text__(${text})__text__\";\n")
