// See cmake/shims/README.md: the real header, then its common templates declared as compiled
// once in cmake/common_templates.cpp.
#pragma once
#include_next <nlohmann/json.hpp>

#include <string>

// X is the text put before each class: "extern template" below only declares the instantiation,
// while plain "template" in common_templates.cpp produces it. Sharing one list means a class added
// here is declared and defined together.
#define QUARN_COMMON_JSON_TEMPLATES(J, X)                                                                    \
  X class nlohmann::detail::serializer<J>;                                                                   \
  X class nlohmann::detail::json_sax_dom_parser<J>;                                                          \
  X class nlohmann::detail::json_sax_dom_callback_parser<J>;                                                 \
  X class nlohmann::detail::lexer<J, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;  \
  X class nlohmann::detail::parser<J, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>; \
  X class nlohmann::detail::lexer<J, nlohmann::detail::iterator_input_adapter<const char*>>;                 \
  X class nlohmann::detail::parser<J, nlohmann::detail::iterator_input_adapter<const char*>>;

// ordered_json is a separate specialization, so it needs its own expansion; both lines need their
// counterparts in common_templates.cpp, or users can fail to link.
QUARN_COMMON_JSON_TEMPLATES(nlohmann::json, extern template)
QUARN_COMMON_JSON_TEMPLATES(nlohmann::ordered_json, extern template)
