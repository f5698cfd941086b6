/*
 * Parsing cuts the text from the right, build metadata first and then the pre-release, until three
 * dotted numbers remain. Comparison takes those numbers first and walks the pre-release
 * identifiers only on a tie. The helper number() serves both, deciding what counts as numeric.
 */
#include "util/semver.h"

#include <charconv>
#include <tuple>

namespace quarn::util {

namespace {

std::optional<unsigned long long> number(std::string_view s) {
  // A lone 0 passes, while 01 does not.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Catches overflow as well as trailing characters, as in 1x.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view t) {
  SemVer v;
  // The plus is sought before the dash because build metadata may hold dashes: 1.0.0+a-b has no
  // pre-release.
  if (auto plus = t.find('+'); plus != std::string_view::npos) {
    v.build = t.substr(plus + 1);
    t = t.substr(0, plus);
  }
  if (auto dash = t.find('-'); dash != std::string_view::npos) {
    v.pre = t.substr(dash + 1);
    if (v.pre.empty()) return std::nullopt;
    t = t.substr(0, dash);
  }
  unsigned long long* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = t.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    auto n = number(t.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    t = dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(o.major, o.minor, o.patch); c != 0) return c;
  // Here true ranks above false, so 1.0.0 comes after 1.0.0-rc.
  if (pre.empty() || o.pre.empty()) return pre.empty() <=> o.pre.empty();  // a release outranks its pre-releases
  // Dot-separated identifiers: numbers compare numerically and rank below words.
  std::string_view a = pre, b = o.pre;
  while (!a.empty() && !b.empty()) {
    auto da = a.find('.'), db = b.find('.');
    auto ia = a.substr(0, da), ib = b.substr(0, db);
    auto na = number(ia), nb = number(ib);
    std::strong_ordering c = std::strong_ordering::equal;
    // By value, rc.2 precedes rc.10, which a text comparison would reverse.
    if (na && nb) c = *na <=> *nb;
    else if (na) c = std::strong_ordering::less;
    else if (nb) c = std::strong_ordering::greater;
    else c = ia.compare(ib) <=> 0;
    if (c != 0) return c;
    a = da == std::string_view::npos ? std::string_view{} : a.substr(da + 1);
    b = db == std::string_view::npos ? std::string_view{} : b.substr(db + 1);
  }
  // With all shared identifiers equal, the side with some left is greater: alpha precedes alpha.1.
  return !a.empty() <=> !b.empty();
}

}  // namespace quarn::util
