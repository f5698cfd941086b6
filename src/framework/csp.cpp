/*
 * Splits a policy text into an ordered list of directives, adds sources to chosen ones and joins
 * the list back into header text. Both adding functions take the same path: parse, find or create
 * the directive, append, serialise. Order is kept throughout, and a directive that had to be
 * created lands at the end. Nothing is remembered between calls.
 */
#include "framework/csp.h"

#include <algorithm>

namespace fw {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The reference points into d, so it holds only until another directive is appended. When a name
// occurs twice, the first one is used.
std::vector<std::string>& directive(Directives& d, std::string_view name) {
  for (auto& [n, srcs] : d)
    if (n == name) return srcs;
  d.emplace_back(std::string(name), std::vector<std::string>{});
  return d.back().second;
}

}  // namespace

Directives parse_policy(std::string_view text) {
  Directives out;
  while (!text.empty()) {
    auto semi = text.find(';');
    auto piece = trim(text.substr(0, semi));
    text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
    // Empty pieces, as from ";;" or a closing ";", end here, so words has at least one entry below
    // and front() is valid.
    if (piece.empty()) continue;
    std::vector<std::string> words;
    while (!piece.empty()) {
      auto sp = piece.find_first_of(" \t");
      words.emplace_back(piece.substr(0, sp));
      // Trimming what is left makes a run of blanks count as one separator, so "a   b" gives two
      // words and no empty one.
      piece = sp == std::string_view::npos ? std::string_view{} : trim(piece.substr(sp));
    }
    std::string name = words.front();
    words.erase(words.begin());
    out.emplace_back(std::move(name), std::move(words));
  }
  return out;
}

std::string serialize_policy(const Directives& d) {
  std::string out;
  for (const auto& [name, srcs] : d) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : srcs) out += " " + s;
  }
  return out;
}

std::string compose_policy_header(std::string_view policy_text, const std::vector<PolicyHash>& hashes) {
  Directives d = parse_policy(policy_text);
  for (auto [kind, name] : {std::pair{PolicyHash::Kind::Script, "script-src"},
                            std::pair{PolicyHash::Kind::Style, "style-src"}}) {
    bool any = std::any_of(hashes.begin(), hashes.end(), [&](const PolicyHash& h) { return h.kind == kind; });
    if (!any) continue;  // a hash would switch 'unsafe-inline' off, so leave the directive alone
    auto& srcs = directive(d, name);
    if (std::find(srcs.begin(), srcs.end(), "'self'") == srcs.end()) srcs.push_back("'self'");
    for (const auto& h : hashes)
      if (h.kind == kind) srcs.push_back(h.source);
  }
  return serialize_policy(d);
}

std::string add_policy_sources(std::string_view policy_text, std::string_view name,
                               const std::vector<std::string>& sources) {
  Directives d = parse_policy(policy_text);
  auto& srcs = directive(d, name);
  srcs.insert(srcs.end(), sources.begin(), sources.end());
  return serialize_policy(d);
}

}  // namespace fw
