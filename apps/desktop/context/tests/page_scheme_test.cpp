/*
 * Runs addresses, file contents and policy texts through the page resolver and compares the
 * answers with literal expectations. An address becomes a requested path, then an ordered list of
 * candidate keys; the first key the file table can deliver gives the answer its body, type and
 * headers. The policy tests parse the header back into ordered directives and compare their names
 * and sources. Several tests read the embedded front end itself, so a change to its pages, icons
 * or editor routes can break the expectations here. Each test builds its own table and shares no
 * state with the others.
 */
#include "zelvane/app_context/page_scheme.h"

#include <gtest/gtest.h>

#include "zelvane/app_context/content_type.h"

namespace zelvane::app_context {
namespace {


// The requested paths and keys of the resolver, one row per rule.
TEST(PageScheme, RequestedPathAndCandidateKeys) {
  struct Case {
    std::string_view url;
    std::string_view requested;
    std::string_view first_key;
  };
  // The path is decoded once and keeps its odd slashes; only the key is normalised.
  // "/editor%5Cnew" is requested as "editor\new" and looked up as "/editor/new". Malformed escapes
  // such as "%zz" and "%4" stay as text, an invalid UTF-8 byte becomes U+FFFD, and a foreign
  // scheme asks for the start page.
  const Case cases[] = {
      {"zelvane://localhost", "index.html", "/index.html"},
      {"zelvane://localhost/", "index.html", "/index.html"},
      {"zelvane://localhost/projects/", "projects", "/projects"},
      {"zelvane://localhost/pricing?x=1#top", "pricing", "/pricing"},
      {"zelvane://localhost/a#b?c", "a", "/a"},
      {"zelvane://localhost//editor//new", "/editor//new", "/editor/new"},
      {"zelvane://localhost/./editor/./new", "./editor/./new", "/editor/new"},
      {"zelvane://localhost/editor%5Cnew", "editor\\new", "/editor/new"},
      {"zelvane://localhost/editor\\new", "editor\\new", "/editor/new"},
      {"zelvane://localhost/../projects", "../projects", "/../projects"},
      {"zelvane://localhost/chunks/%5Bproject_id%5D/page.js", "chunks/[project_id]/page.js",
       "/chunks/[project_id]/page.js"},
      {"zelvane://localhost/100%25/%zz/%4", "100%/%zz/%4", "/100%/%zz/%4"},
      {"zelvane://localhost/%FFx", "\xEF\xBF\xBDx", "/\xEF\xBF\xBDx"},
      {"https://elsewhere.example/projects", "index.html", "/index.html"},
  };
  for (const auto& c : cases) {
    // Adds the address to any failure message, since every row fails on the same lines.
    SCOPED_TRACE(c.url);
    const std::string requested = requested_path(c.url);
    EXPECT_EQ(requested, c.requested);
    const auto keys = candidate_keys(requested);
    EXPECT_EQ(keys[0], c.first_key);
    // The last candidate is the start page whatever was asked, which is why unknown addresses
    // further down answer 200.
    EXPECT_EQ(keys[3], "/index.html");
  }
  // The two middle candidates: the path with ".html" added, then the index of a folder of that
  // name.
  const auto keys = candidate_keys("brand");
  EXPECT_EQ(keys[1], "/brand.html");
  EXPECT_EQ(keys[2], "/brand/index.html");
  // Empty and "." segments vanish, leaving the bare root. A ".." segment is kept as a name, as
  // "/../projects" above shows, so it does not climb.
  EXPECT_EQ(candidate_key("//./"), "/");
}

// Which file answers each address of the front end, and that key is reported.
TEST(PageScheme, AddressesResolveToTheirDocuments) {
  const EmbeddedFileTable table = embedded_front_end();
  // An absent key and an empty file both read as an empty string here.
  const auto body_of = [&](std::string_view key) {
    const auto bytes = table.fetch(key);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  };
  struct Case {
    std::string_view url;
    std::string_view key;
  };
  // Candidate order decides the reported key. "/projects" matches neither "/projects" nor
  // "/projects.html" and ends at "/projects/index.html", while "/404" stops at "/404.html" before
  // its folder index is tried. "%5F" decodes to "_" before the lookup, so both spellings reach the
  // same page.
  const Case cases[] = {
      {"zelvane://localhost", "/index.html"},
      {"zelvane://localhost/index.html", "/index.html"},
      {"zelvane://localhost/projects", "/projects/index.html"},
      {"zelvane://localhost/projects/", "/projects/index.html"},
      {"zelvane://localhost/editor/_/?p=abc", "/editor/_/index.html"},
      {"zelvane://localhost/editor/%5F/?p=abc", "/editor/_/index.html"},
      {"zelvane://localhost/editor/new", "/editor/new/index.html"},
      {"zelvane://localhost/editor/new/index.html", "/editor/new/index.html"},
      {"zelvane://localhost/editor/p-123", "/index.html"},  // not prerendered: the start page, not 404
      {"zelvane://localhost/settings", "/settings/index.html"},
      {"zelvane://localhost/Settings", "/index.html"},  // case matters
      {"zelvane://localhost/../settings", "/index.html"},
      {"zelvane://localhost/404", "/404.html"},
      {"zelvane://localhost/_not-found", "/_not-found/index.html"},
      {"zelvane://localhost/missing.js", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const PageAnswer resolved = resolve_page_request(table, c.url);
    // The key is optional because a table may hold no candidate at all, so the expected value is
    // wrapped to match.
    EXPECT_EQ(resolved.key, std::optional<std::string>(c.key));
    const SchemeAnswer& answer = resolved.answer;
    // Both entry points have to deliver the same body for one address.
    EXPECT_EQ(answer.body, answer_page_request(table, c.url).body);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body_text(), body_of(c.key));
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), kPageOrigin);
    // The lower-case name is deliberate: header lookup ignores case, and other tests ask for
    // "Content-Type".
    EXPECT_EQ(answer.header("content-type"), "text/html");
    EXPECT_TRUE(answer.header("Content-Security-Policy").has_value());
  }
  EXPECT_EQ(body_of("/404.html"), body_of("/404/index.html"));
  EXPECT_EQ(body_of("/404.html"), body_of("/_not-found/index.html"));
  // The two editor pages must differ, or the body comparison above could not tell which of them
  // was served.
  EXPECT_NE(body_of("/editor/new/index.html"), body_of("/editor/_/index.html"));
  // The start page only sends the page on, replacing its history entry: its
  // own address to the projects, any other address it stands in for to the
  // page that says it was not found.
  const std::string start = body_of("/index.html");
  EXPECT_NE(start.find("location.replace("), std::string::npos);
  EXPECT_NE(start.find("? \"/projects\" : \"/404\")"), std::string::npos);
}

TEST(PageScheme, OtherFilesCarryTheirTypeAndNoPolicy) {
  const EmbeddedFileTable table = embedded_front_end();
  // The chunks carry hashed names: take one script and one style sheet.
  std::string script, style;
  // A later match overwrites an earlier one, so the last script and the last style sheet listed
  // are used; any of them would do.
  for (const auto& file : table.list()) {
    if (file.key.starts_with("/assets/") && file.key.ends_with(".js"))
      script = "zelvane://localhost" + std::string(file.key);
    if (file.key.starts_with("/assets/") && file.key.ends_with(".css"))
      style = "zelvane://localhost" + std::string(file.key);
  }
  // Stops the test here, because without a real chunk name the last two rows below would not
  // request a chunk.
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(style.empty());
  struct Case {
    std::string_view url;
    std::string_view type;
  };
  // The last two rows are views into `script` and `style`, so those strings must stay unchanged
  // while the table is in use.
  const Case cases[] = {
      {"zelvane://localhost/favicon.ico", "image/vnd.microsoft.icon"},
      {"zelvane://localhost/favicon-32.png", "image/png"},
      {"zelvane://localhost/manifest.json", "application/json"},
      {"zelvane://localhost/shapes/star.svg", "image/svg+xml"},
      {"zelvane://localhost/demo/hook.mp4", "video/mp4"},
      {script, "text/javascript"},
      {style, "text/css"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const SchemeAnswer answer = answer_page_request(table, c.url);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), c.type);
    // The policy goes with HTML alone, and no answer offers byte ranges, not even the one for the
    // video.
    EXPECT_FALSE(answer.header("Content-Security-Policy").has_value());
    EXPECT_FALSE(answer.header("Accept-Ranges").has_value());
  }
}

TEST(PageScheme, NoCandidateIsAFiveHundredWithThePath) {
  // A table without "/index.html": one key whose stream is broken counts as absent too.
  const std::vector<std::uint8_t> broken{1, 2, 3};
  const std::array<std::string_view, 1> keys{"/broken.js"};
  const auto layout = build_perfect_hash(keys);
  ASSERT_TRUE(layout.has_value());
  // With a single key there is a single slot, so the entry can be placed without consulting the
  // layout.
  const std::array<EmbeddedFile, 1> slots{{{"/broken.js", broken}}};
  const EmbeddedFileTable table({layout->hash_key, layout->displacements, slots}, {}, {});
  // The message quotes the requested path, not the address or a key: "%20" is shown as a space and
  // the leading slash is gone.
  for (const auto& [url, text] :
       {std::pair{"zelvane://localhost/some/missing%20page", "asset not found: some/missing page"},
        std::pair{"zelvane://localhost/broken.js", "asset not found: broken.js"}}) {
    const SchemeAnswer answer = answer_page_request(table, url);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(resolve_page_request(table, url).key, std::nullopt);
    EXPECT_EQ(answer.body_text(), text);
    EXPECT_EQ(answer.header("Content-Type"), "text/plain");
    // Unlike the policy, the origin header is sent with a failure too.
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), kPageOrigin);
    EXPECT_FALSE(answer.header("Content-Security-Policy").has_value());
  }
}

TEST(PageScheme, TypeFollowsTheContentBeforeTheName) {
  const auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  struct Case {
    std::string_view content;
    std::string_view path;
    std::string_view type;
  };
  // Binary rows give an explicit length because their NUL bytes would otherwise end the view
  // early: "\0asm" would be empty. The "\x18" literals are split before "ftyp" because "f" is a
  // hex digit and would be read as part of the escape.
  const Case cases[] = {
      {"<!DOCTYPE html><p>", "missing.js", "text/html"},  // the root page served for a .js name
      {"console.log(1)", "app.mjs", "text/javascript"},
      {"{\"a\":1}", "manifest.json", "application/json"},
      {"<?xml version=\"1.0\"?><svg/>", "shape.svg", "image/svg+xml"},  // never sniffed
      {"<?xml version=\"1.0\"?><rss/>", "rss.xml", "text/xml"},
      {"/_next/*\n  Cache-Control: x", "_headers", "text/html"},
      {"plain words", "notes.TXT", "text/html"},  // extensions compare in lower case only
      {"\x89PNG\r\n\x1A\n....", "image.bin", "image/png"},
      {std::string_view("\0asm\x01\0\0\0", 8), "module.wasm", "application/wasm"},
      {"wOF2....", "font.woff2", "application/font-woff"},
      {"ID3\x04....", "sfx.mp3", "audio/mpeg"},
      {std::string_view("\0\0\0\x18"
                        "ftypavif",
                        12),
       "chunk.avif", "image/avif"},
      {std::string_view("\0\0\0\x18"
                        "ftypisom",
                        12),
       "demo.mp4", "video/mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(page_content_type(bytes(c.content), c.path), c.type);
  }
}

// The header of every HTML page: the twelve directives in order, with their
// sources in order, and nothing added.
TEST(PagePolicy, HeaderHoldsTheTwelveDirectives) {
  const SchemeAnswer answer = answer_page_request(embedded_front_end(), "zelvane://localhost/");
  const auto header = answer.header("Content-Security-Policy");
  ASSERT_TRUE(header.has_value());
  // Equality also shows that serving the start page adds no nonce or hash to the policy text.
  EXPECT_EQ(*header, page_policy_text());
  const PolicyDirectiveMap policy = parse_policy(*header);
  // Each number is the count of sources, so adding or removing one source in the policy means
  // changing its count here.
  const std::vector<std::pair<std::string_view, std::size_t>> expected{
      {"default-src", 1}, {"script-src", 3}, {"style-src", 2},  {"font-src", 2},
      {"img-src", 9},     {"media-src", 9},  {"worker-src", 2}, {"connect-src", 14},
      {"frame-src", 3},   {"object-src", 1}, {"base-uri", 1},   {"frame-ancestors", 1}};
  // Must stop on a mismatch, since the loop and the fixed indexes below rely on twelve entries.
  ASSERT_EQ(policy.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(policy[i].name, expected[i].first);
    EXPECT_EQ(policy[i].sources.size(), expected[i].second) << policy[i].name;
  }
  // Images and media share one list of nine sources, compared in order.
  EXPECT_EQ(policy[4].sources, policy[5].sources);
  EXPECT_EQ(policy[7].sources[1], "zelvane-cmd:");
  EXPECT_EQ(policy[11].sources[0], "'none'");
  // No outside host is named: every https source is a scheme or a loopback form.
  for (const auto& d : policy) {
    for (const auto& s : d.sources) {
      EXPECT_FALSE(s.starts_with("https://") && !s.ends_with(".localhost")) << s;
    }
  }
}

TEST(PagePolicy, NoncesGoToStyleOnlyAndHashesFollowThem) {
  // The counter is captured by reference and runs on through all three calls: the two style
  // placeholders take 42 and 43, the page without placeholders draws none, and the last page gets
  // 44.
  std::uint64_t next = 41;
  const NonceSource counter = [&] { return ++next; };
  const std::string html = std::string("<style nonce=\"") + std::string(kStyleNoncePlaceholder) +
                           "\"></style><style nonce=\"" + std::string(kStyleNoncePlaceholder) +
                           "\"></style><script nonce=\"" + std::string(kScriptNoncePlaceholder) + "\"></script>";
  // One hash of each kind, so that the script hash can be seen to stay out of the exempt
  // script-src.
  const std::array<PolicyHash, 2> hashes{
      {{PolicyHashKind::style, "'sha256-abc'"}, {PolicyHashKind::script, "'sha256-def'"}}};
  const PolicedPage page = police_page(html, page_policy_text(), exempt_directives(), hashes, counter);
  EXPECT_NE(page.body.find("nonce=\"42\""), std::string::npos);
  EXPECT_NE(page.body.find("nonce=\"43\""), std::string::npos);
  EXPECT_NE(page.body.find(kScriptNoncePlaceholder), std::string::npos);  // script-src is exempt
  const PolicyDirectiveMap policy = parse_policy(page.header);
  EXPECT_EQ(policy[1].sources, (std::vector<std::string>{"'self'", "'unsafe-inline'", "'wasm-unsafe-eval'"}));
  // Additions come after the existing sources: nonces in document order, then the hash.
  EXPECT_EQ(policy[2].sources,
            (std::vector<std::string>{"'self'", "'unsafe-inline'", "'nonce-42'", "'nonce-43'", "'sha256-abc'"}));

  // Without placeholders or hashes nothing changes; a policy lacking style-src gains one.
  EXPECT_EQ(police_page("<p>", page_policy_text(), exempt_directives(), {}, counter).header, page_policy_text());
  const PolicedPage bare = police_page("<style nonce=\"" + std::string(kStyleNoncePlaceholder) + "\">",
                                       "default-src 'none'", exempt_directives(), {}, counter);
  // The created directive starts with 'self' before its nonce and is appended after the directives
  // already there.
  EXPECT_EQ(bare.header, "default-src 'none'; style-src 'self' 'nonce-44'");
}

TEST(PagePolicy, ParsingTrimsAndALaterDirectiveReplaces) {
  // The empty part between the two semicolons is dropped. The second "img-src" replaces the
  // sources "a b" with "c" but keeps the first one's place, so it is still written before
  // "script-src".
  const PolicyDirectiveMap policy = parse_policy("  img-src a  b ;;script-src x; img-src c ");
  ASSERT_EQ(policy.size(), 2u);
  EXPECT_EQ(policy[0].name, "img-src");
  EXPECT_EQ(policy[0].sources, (std::vector<std::string>{"c"}));
  EXPECT_EQ(write_policy(policy), "img-src c; script-src x");
}

}  // namespace
}  // namespace zelvane::app_context
