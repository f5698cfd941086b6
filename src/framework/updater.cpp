/*
 * Fetches over https, checks minisign signatures and swaps the installed program for a new one.
 * The three parts do not call each other: the caller passes the fetched body and a key from
 * parse_public_key() to verify(), and only after success to replace_program(). Functions that use
 * libsodium or curl start with init_libraries(), so the caller has no set-up to do. Expected
 * failures come back as text; replace_program() removes its temporary file when a step before the
 * end fails.
 */
#include "framework/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "util/files.h"

namespace fw::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Safe to call repeatedly and from several threads. If libsodium fails to start, the exception
// leaves the flag unset and the next call tries again.
void init_libraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // Four characters hold three bytes; the extra 3 cover a remainder. A 56-character line gets 56 /
  // 4 * 3 + 3 = 45 bytes of room and fills 42 of them, after which the buffer is cut to len.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at a character it cannot read without calling that an
  // error. Comparing end with the real end rejects text with something else after valid base64;
  // blanks and line ends are skipped.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// The lines of a small text file, without line ends; a final empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into text, so the buffer behind it must outlive them. "a\r\nb\n" gives "a" and
  // "b"; an empty line in the middle is kept and counts.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Compares whole words: "version:1.2.3" does not name version 1.2. Doubled blanks yield empty
// words, which cannot equal want.
bool names_version(std::string_view comment, std::string_view version) {
  std::string want = "version:" + std::string(version);
  std::size_t i = 0;
  while (i < comment.size()) {
    auto j = comment.find_first_of(" \t", i);
    if (j == std::string_view::npos) j = comment.size();
    if (comment.substr(i, j - i) == want) return true;
    i = j + 1;
  }
  return false;
}

std::string errno_text(int e) { return std::generic_category().message(e); }

}  // namespace

std::string_view target() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_text) {
  init_libraries();
  auto text = from_base64(base64_text);
  if (!text) return std::unexpected("The update key is not valid base64.");
  // text stays in scope to the end of the function because file and lines only borrow from it.
  std::string_view file(reinterpret_cast<const char*>(text->data()), text->size());
  auto lines = lines_of(file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::unexpected("The update key is not a minisign public key.");
  auto raw = from_base64(lines[1]);
  // The file is base64 around a text whose second line is base64 again. That line decodes to 2
  // bytes of algorithm, 8 of key id and 32 of key, 42 together.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected("The update key is not a minisign public key.");
  PublicKey k;
  std::memcpy(k.id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

// The checks run from form to content: layout, algorithm, key id, data, trusted comment, version.
// Any failure ends the check with its own reason, and success needs all of them.
std::expected<void, std::string> verify(std::string_view data, std::string_view signature_base64, const PublicKey& key,
                                        std::optional<std::string_view> version) {
  init_libraries();
  auto text = from_base64(signature_base64);
  if (!text) return std::unexpected("The signature is not valid base64.");
  std::string_view file(reinterpret_cast<const char*>(text->data()), text->size());
  auto lines = lines_of(file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected("The signature is not a minisign signature.");
  auto sig = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. The global signature is a bare
  // 64 bytes. These sizes make the fixed offsets below valid.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected("The signature is not a minisign signature.");
  // The case of the second letter decides what was signed: "ED" a BLAKE2b hash of the data, "Ed"
  // the data itself.
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected("The signature uses an unknown algorithm.");
  // The id is only a label that allows a clearer message; the proof is the signature check below.
  if (std::memcmp(sig->data() + 2, key.id.data(), key.id.size()) != 0)
    return std::unexpected("The package was signed with another key.");
  const std::uint8_t* s = sig->data() + 10;

  int bad;
  if (prehashed) {
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    // The digest must be the full 64 bytes, without a key, as minisign makes it; another length
    // would give another hash and fail each prehashed signature.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    // Returns 0 for a valid signature, so any other value means bad.
    bad = crypto_sign_verify_detached(s, digest, sizeof digest, key.key.data());
  } else {
    bad = crypto_sign_verify_detached(s, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                      key.key.data());
  }
  if (bad) return std::unexpected("The package does not match its signature.");

  // The trusted comment is signed together with the signature itself.
  std::string_view comment = lines[2].substr(kTrusted.size());
  // The signed message is the 64 signature bytes followed by the comment, without its "trusted
  // comment: " prefix or line end. This ties the comment to this one signature.
  std::vector<std::uint8_t> signed_comment(s, s + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()))
    return std::unexpected("The signature's trusted comment was altered.");
  // Comes after the comment's own signature has held, since before that its words prove nothing.
  // Without a version this step is skipped.
  if (version && !names_version(comment, *version))
    return std::unexpected("The signature was not made for version " + std::string(*version) + ".");
  return {};
}

bool is_https(std::string_view url) {
  init_libraries();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  // With no flags set, curl does not guess a scheme, so text without one is refused. The view is
  // copied because curl needs a terminating null.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  bool ok = std::strcmp(scheme, "https") == 0;
  curl_free(scheme);
  return ok;
}

std::expected<Response, std::string> https_get(const std::string& url, const GetOptions& options) {
  init_libraries();
  if (!is_https(url)) return std::unexpected("only https addresses are allowed: " + url);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return std::unexpected("cannot start a request");
  CURL* e = easy.get();

  struct Sink {
    std::string body;
    std::size_t max;
    bool too_large = false;
  } sink{{}, options.max_bytes};
  auto write = +[](char* p, std::size_t size, std::size_t n, void* ud) -> std::size_t {
    auto* s = static_cast<Sink*>(ud);
    // Tested before the append, so the body does not grow past max. With a limit of 100 and 90
    // bytes held, a chunk of 10 fits and one of 11 does not. Returning 0 for a chunk that has
    // bytes makes curl abort.
    if (s->body.size() + size * n > s->max) {
      s->too_large = true;
      return 0;
    }
    s->body.append(p, size * n);
    return size * n;
  };

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  if (!options.accept.empty()) headers.reset(curl_slist_append(nullptr, ("Accept: " + options.accept).c_str()));
  char errbuf[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // is_https() has looked at the first address only; these two settings hold curl itself to https,
  // including on redirects.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer is given up rather than holding the update lock for ever.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Gives up after 60 seconds below 1 byte per second. A slow transfer that keeps moving has no
  // overall time limit.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  if (options.trusted_ca) {
    curl_easy_setopt(e, CURLOPT_CAINFO, options.trusted_ca->c_str());
    // Clears the default certificate directory as well; otherwise its authorities would count next
    // to the given file.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }

  CURLcode rc = curl_easy_perform(e);
  // Looked at before rc, because curl reports the abort merely as a failed write.
  if (sink.too_large)
    return std::unexpected("the answer is larger than " + std::to_string(options.max_bytes) + " bytes");
  // curl does not fill errbuf for each error, hence the general text as a fallback.
  if (rc != CURLE_OK) return std::unexpected(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  Response r;
  // A 404 also ends up here as a Response, so the caller has to look at status.
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.status);
  r.body = std::move(sink.body);
  return r;
}

std::expected<void, std::string> replace_program(const std::filesystem::path& target, std::string_view data) {
  std::error_code ec;
  // Resolves links first, so that the rename replaces the file a link points to and leaves the
  // link in place.
  auto real = std::filesystem::canonical(target, ec);
  if (ec) return std::unexpected("the installed program was not found at " + target.string());
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected("the installed program is not a regular file: " + real.string());

  // The temporary file sits beside the program because rename cannot cross file systems.
  auto temp = quarn::util::temp_sibling(real);
  // O_EXCL refuses a name that exists already, and 0700 keeps the file private to the user while
  // it is incomplete.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return std::unexpected(errno_text(errno));
  // Takes the error number by value, as close and unlink may change errno before the text is made.
  auto fail = [&](int e) -> std::unexpected<std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(errno_text(e));
  };
  // write may accept only part of the data, so each round goes on from done; an interrupted call
  // is repeated.
  for (std::size_t done = 0; done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // fchmod is not subject to the umask, so the old mode is matched exactly. The data is flushed
  // before the rename, or a crash could leave the program's name on an incomplete file.
  if (::fchmod(fd, st.st_mode & 07777) != 0 || ::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    // The descriptor must not be closed a second time even when close fails: its number may by
    // then belong to another file.
    fd = -1;
    return fail(errno);
  }
  fd = -1;
  if (::rename(temp.c_str(), real.c_str()) != 0) return fail(errno);
  // The rename itself reaches the disk with the folder.
  int dir = ::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here is not reported, because the new program is already in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace fw::updater
