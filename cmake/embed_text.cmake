# Writes the text of IN as a C++ string constant to OUT.
file(READ ${IN} text)
get_filename_component(name ${IN} NAME_WE)
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\nextern const char* const quarn_builtin_${name}_json;\nconst char* const quarn_builtin_${name}_json = R\"__json__(${text})__json__\";\n")
