// Asset resolution, content types and the policy header of the application protocol.
#include <gtest/gtest.h>
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>

#include "framework/csp.h"
#include "framework/protocol.h"
#include "lib/context.h"
#include "support/test_site.h"

namespace {

// Built on first use and shared by the tests that ask for it; it refers to the compiled-in test
// site.
const fw::BuiltinAssets& site() {
  static fw::BuiltinAssets a(test_site);
  return a;
}

std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// The first header of that exact name, upper and lower case included. An absent header and an
// empty one both give an empty string.
std::string header(const fw::AssetResponse& r, const std::string& name) {
  for (auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

// Counts instead of looking up, because header() would hide a header that was sent twice.
int count_headers(const fw::AssetResponse& r, const std::string& name) {
  return static_cast<int>(std::count_if(r.headers.begin(), r.headers.end(), [&](auto& h) { return h.first == name; }));
}

// script-src stands in the middle on purpose of the checks below: added hashes have to land inside
// that directive, not at the end of the text.
const std::string kPolicy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'";

}  // namespace

TEST(Assets, ResolutionTable) {
  struct Case {
    const char* url;
    const char* key;
    const char* type;
  };
  // Each row is a URL, the asset it must resolve to and the content type. Query and fragment are
  // dropped and percent escapes decoded before the lookup. A path that is no asset is tried with
  // ".html" (/about), then as a folder with index.html (/docs), and at last falls back to
  // /index.html, so even a missing script answers 200 with the start page. Names are
  // case-sensitive, and a file whose type is not recognised, such as LICENSE, is sent as
  // text/html.
  const Case cases[] = {
      {"quarn-app://localhost/", "/index.html", "text/html"},
      {"quarn-app://localhost", "/index.html", "text/html"},
      {"quarn-app://localhost/index.html?chat=c1&helper=h", "/index.html", "text/html"},
      {"quarn-app://localhost/index.html#quickask", "/index.html", "text/html"},
      {"quarn-app://localhost/index.html#approval", "/index.html", "text/html"},
      {"quarn-app://localhost/about", "/about.html", "text/html"},
      {"quarn-app://localhost/docs", "/docs/index.html", "text/html"},
      {"quarn-app://localhost/docs/", "/docs/index.html", "text/html"},
      {"quarn-app://localhost/app/settings", "/index.html", "text/html"},
      {"quarn-app://localhost/assets/missing-XXXXXXXX.js", "/index.html", "text/html"},
      {"quarn-app://localhost/assets/app-T3stHash.js", "/assets/app-T3stHash.js", "text/javascript"},
      {"quarn-app://localhost/assets/app-T3stHash.js/", "/assets/app-T3stHash.js", "text/javascript"},
      {"quarn-app://localhost/assets/app%2DT3stHash.js", "/assets/app-T3stHash.js", "text/javascript"},
      {"quarn-app://localhost/assets/with%20space.js?v=2#x", "/assets/with space.js", "text/javascript"},
      {"quarn-app://localhost/assets/APP-T3STHASH.JS", "/index.html", "text/html"},
      {"quarn-app://localhost/assets/style-XyZ_12-a.css", "/assets/style-XyZ_12-a.css", "text/css"},
      {"quarn-app://localhost/icon.svg", "/icon.svg", "image/svg+xml"},
      {"quarn-app://localhost/assets/pic.png", "/assets/pic.png", "image/png"},
      // the signature wins over the extension
      {"quarn-app://localhost/assets/not-really.png", "/assets/not-really.png", "image/webp"},
      {"quarn-app://localhost/assets/font-Abc.woff2", "/assets/font-Abc.woff2", "application/font-woff"},
      {"quarn-app://localhost/pdfjs/6.4.299/wasm/openjpeg.wasm", "/pdfjs/6.4.299/wasm/openjpeg.wasm", "application/wasm"},
      {"quarn-app://localhost/pdfjs/6.4.299/cmaps/LICENSE", "/pdfjs/6.4.299/cmaps/LICENSE", "text/html"},
      {"quarn-app://localhost/pdfjs/6.4.299/cmaps/78-H.bcmap", "/pdfjs/6.4.299/cmaps/78-H.bcmap", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = fw::serve_asset(site(), kPolicy, c.url);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.content_type, c.type);
    // The asset's key decides, not its content type: LICENSE goes out as text/html and still
    // carries no policy header.
    EXPECT_EQ(count_headers(r, "Content-Security-Policy"), r.key.ends_with(".html") ? 1 : 0);
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "quarn-app://localhost");
  }
}

TEST(Assets, BodiesAreTheFilesContent) {
  auto r = fw::serve_asset(site(), kPolicy, "quarn-app://localhost/pdfjs/6.4.299/cmaps/LICENSE");
  EXPECT_EQ(text(r.body), "Copyright notice\n");
  for (const char* empty : {"/assets/_empty-AAAAAAAA.js", "/assets/_glossary-AAAAAAAA.js", "/assets/_same-BBBBBBBB.js"}) {
    auto e = fw::serve_asset(site(), kPolicy, std::string("quarn-app://localhost") + empty);
    // The key shows that the empty file itself was found. Had an empty body been taken for a
    // missing asset, the key would be /index.html and the body not empty.
    EXPECT_EQ(e.key, empty);
    EXPECT_TRUE(e.body.empty());
    EXPECT_EQ(e.content_type, "text/javascript");
  }
}

TEST(Assets, ListingYieldsStoredStreamsAndEmptyFilesShareOne) {
  auto entries = site().entries();
  // The exact count catches an asset that the table drops or lists twice.
  EXPECT_EQ(entries.size(), 17u);
  std::vector<const char*> empty_ptrs;
  for (auto& [key, stored] : entries) {
    // The listing hands out the bytes as stored, so every entry has to decode on its own as one
    // complete stream.
    auto decoded = fw::brotli_decode(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size());
    ASSERT_TRUE(decoded) << key;
    if (key.starts_with("/assets/_")) empty_ptrs.push_back(stored.data());
    if (key == "/index.html") {
      EXPECT_NE(stored.size(), decoded->size());  // compressed, not content
    }
  }
  ASSERT_EQ(empty_ptrs.size(), 3u);
  // Addresses are compared, not contents: three names, one stored stream.
  EXPECT_EQ(empty_ptrs[0], empty_ptrs[1]);
  EXPECT_EQ(empty_ptrs[1], empty_ptrs[2]);
}

TEST(Assets, BrokenStreamCountsAsAbsent) {
  EXPECT_FALSE(fw::brotli_decode(reinterpret_cast<const std::uint8_t*>("\xff\xff\xff\xff"), 4));
  // "/x.js" is a good stream followed by one stray byte: not one complete stream.
  static std::vector<unsigned char> blob(64);
  // Passed in as the room in the buffer, 64 bytes, and changed by the encoder to the length it
  // wrote.
  size_t n = blob.size();
  ASSERT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, 2, reinterpret_cast<const uint8_t*>("hi"), &n, blob.data()));
  // Both records start at offset 0. The first ends with the stream and the second takes in this
  // one byte more, so the stray byte is the only difference between them. The buffer, records and
  // table are static because the table holds plain pointers.
  blob[n] = 0x03;
  static fw::AssetRecord recs[] = {{"/index.html", 0, n}, {"/x.js", 0, n + 1}};
  // The table's two other lists are empty: their count is 0 and the array only gives them an
  // address.
  static const char* const none[] = {nullptr};
  static const fw::AssetTable t{recs, 2, blob.data(), none, 0, none, 0};
  fw::BuiltinAssets a(t);
  ASSERT_TRUE(a.get("/index.html"));
  EXPECT_EQ(text(*a.get("/index.html")), "hi");
  // An asset that cannot be decoded takes the same path as an unknown name and ends at the start
  // page, instead of giving an error or half a body.
  auto r = fw::serve_asset(a, kPolicy, "quarn-app://localhost/x.js");
  EXPECT_EQ(r.key, "/index.html");
  EXPECT_EQ(text(r.body), "hi");
}

TEST(Policy, EveryScriptHashedSortedAndOnlyInScriptSrc) {
  // sodium_init returns 0 the first time, 1 when the library is already initialised and -1 on
  // failure, so a repeated call must pass too.
  ASSERT_EQ(sodium_init() >= 0, true);
  auto hashes = site().policy_hashes("/index.html");
  // One per ".js" file, the empty digest once per empty module.
  ASSERT_EQ(hashes.size(), 6u);
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end(), [](auto& a, auto& b) { return a.source < b.source; }));
  // The SHA-256 of no bytes at all, in Base64. The three empty modules each add it, which shows
  // that equal hashes are not merged.
  const std::string empty_digest = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
  EXPECT_EQ(std::count_if(hashes.begin(), hashes.end(), [&](auto& h) { return h.source == empty_digest; }), 3);
  // A digest of 32 bytes takes 44 Base64 characters; "sha256-" adds 7 and the two quotes 2, which
  // makes 53.
  for (auto& h : hashes) EXPECT_EQ(h.source.size(), 53u);

  auto r = fw::serve_asset(site(), kPolicy, "quarn-app://localhost/");
  // The hashes follow the sources script-src already has, in their sorted order, and the directive
  // after it stays unchanged.
  std::string expected = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";
  for (auto& h : hashes) expected += " " + h.source;
  expected += "; style-src 'self' 'unsafe-inline'";
  EXPECT_EQ(header(r, "Content-Security-Policy"), expected);
}

TEST(Policy, ComposeRules) {
  using K = fw::PolicyHash::Kind;
  struct Case {
    const char* policy;
    std::vector<fw::PolicyHash> hashes;
    const char* expected;
  };
  // A missing directive is appended last, and the directive that receives a hash also gets 'self'
  // unless it has it already. The last row has no hashes: no directive is added, runs of blanks
  // shrink to one and the closing semicolon goes.
  const Case cases[] = {
      {"default-src 'self'", {{K::Script, "'sha256-a'"}}, "default-src 'self'; script-src 'self' 'sha256-a'"},
      {"script-src 'wasm-unsafe-eval'", {{K::Script, "'sha256-a'"}}, "script-src 'wasm-unsafe-eval' 'self' 'sha256-a'"},
      {"style-src 'unsafe-inline'", {{K::Script, "'sha256-a'"}}, "style-src 'unsafe-inline'; script-src 'self' 'sha256-a'"},
      {"style-src 'self'", {{K::Style, "'sha256-s'"}}, "style-src 'self' 'sha256-s'"},
      {"  img-src  data:   blob: ;object-src 'none';", {}, "img-src data: blob:; object-src 'none'"},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::compose_policy_header(c.policy, c.hashes), c.expected) << c.policy;
}

TEST(Config, BuiltinPolicyAndVersion) {
  auto ctx = quarn::build_context(nullptr);
  EXPECT_EQ(ctx.version_text, "26.1203.1006");
  EXPECT_EQ(ctx.identifier, "dev.ferolt.desktop");
  // Only the beginning, one later directive and the last character are checked, so directives in
  // between can change without touching this test.
  EXPECT_EQ(ctx.policy.substr(0, 61), "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; sty");
  EXPECT_NE(ctx.policy.find("; form-action 'none'"), std::string::npos);
  EXPECT_EQ(ctx.policy.back(), '\'');  // no trailing semicolon
  EXPECT_EQ(ctx.deep_link_schemes, (std::vector<std::string>{"ferolt", "quarn"}));

  using quarn::util::SemVer;
  auto v = *SemVer::parse("26.1203.1006");
  // The numbers are compared from left to right, so 26.1204.0 is newer than 26.1203.1006 although
  // its last number is smaller.
  EXPECT_LT(v, *SemVer::parse("26.1203.1007"));
  EXPECT_LT(v, *SemVer::parse("26.1204.0"));
  EXPECT_GT(v, *SemVer::parse("26.1203.1005"));
  // A pre-release sorts before its release, and its numeric parts compare as numbers: 2 comes
  // before 10, while as text "10" would come first.
  EXPECT_LT(*SemVer::parse("1.0.0-alpha"), *SemVer::parse("1.0.0"));
  EXPECT_LT(*SemVer::parse("1.0.0-alpha.2"), *SemVer::parse("1.0.0-alpha.10"));
  // Three numbers are required, and a leading zero is refused.
  EXPECT_FALSE(SemVer::parse("1.2"));
  EXPECT_FALSE(SemVer::parse("01.2.3"));
}
