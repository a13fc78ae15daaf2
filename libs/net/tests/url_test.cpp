#include "zelvane/net/url.h"

#include <gtest/gtest.h>

namespace zelvane::net {
namespace {

TEST(ParseUrl, ReadsThePartsAsCurlFetchesThem) {
  struct Row {
    const char* text;
    const char* scheme;
    const char* host;
    std::uint16_t port;
    bool port_given;
    const char* path;
    const char* query;
    const char* fragment;
  };
  const Row rows[] = {
      {"http://127.0.0.1:8342/generate-script", "http", "127.0.0.1", 8342, true, "/generate-script", "", ""},
      {"HTTPS://Example.COM", "https", "Example.COM", 443, false, "/", "", ""},
      {"https://u:p@h.example:8443/a%20b?k=v&x#frag", "https", "h.example", 8443, true, "/a%20b", "k=v&x", "frag"},
      {"http://[::1]:9/x", "http", "[::1]", 9, true, "/x", "", ""},
      {"http://0x7f000001/", "http", "127.0.0.1", 80, false, "/", "", ""},
      {"ftp://files.example/a", "ftp", "files.example", 21, false, "/a", "", ""},
      {"file:///etc/hosts", "file", "", 0, false, "/etc/hosts", "", ""},
      // A host that is not UTF-8 has no ASCII form: it stays as written (and
      // the refused conversion leaves nothing behind, as the sanitizer build checks).
      {"https://h\xff.example/a", "https", "h\xff.example", 443, false, "/a", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto url = parse_url(row.text);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->scheme, row.scheme);
    EXPECT_EQ(url->host, row.host);
    EXPECT_EQ(url->port, row.port);
    EXPECT_EQ(url->port_given, row.port_given);
    EXPECT_EQ(url->path, row.path);
    EXPECT_EQ(url->query, row.query);
    EXPECT_EQ(url->fragment, row.fragment);
  }
  for (const char* bad : {"", "example.com/x", "http://", "http://x/ y", "http://h:65536/", " http://x/"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_url(bad).has_value());
  }
}

TEST(ParseUrl, HostAddressOnlyForLiterals) {
  struct Row {
    const char* text;
    const char* address;  // null: none
  };
  const Row rows[] = {
      {"http://10.0.0.1/", "10.0.0.1"},
      {"http://[fe80::1]/", "fe80::1"},
      {"http://[::ffff:192.168.0.1]/", "::ffff:192.168.0.1"},
      {"http://example.com/", nullptr},
      {"http://10.0.0.1.example/", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto address = host_address(parse_url(row.text).value());
    ASSERT_EQ(address.has_value(), row.address != nullptr);
    if (address) {
      EXPECT_EQ(address->text(), row.address);
    }
  }
}

TEST(UrlForMessages, DropsCredentialsQueryAndFragment) {
  struct Row {
    const char* text;
    const char* shown;
  };
  const Row rows[] = {
      {"http://127.0.0.1:8342/generate-script", "http://127.0.0.1:8342/generate-script"},
      {"https://pixabay.example/api/?key=SECRET&q=cat", "https://pixabay.example/api/"},
      {"https://user:pass@h.example/a#top", "https://h.example/a"},
      {"http://h.example", "http://h.example/"},
      // Not a URL to the parser: cut at the query all the same.
      {"not a url?key=SECRET", "not a url"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(url_for_messages(row.text), row.shown);
  }
}

TEST(ResolveUrlReference, FollowsLocationForms) {
  const char* base = "https://a.example/dir/page?x=1";
  struct Row {
    const char* reference;
    const char* resolved;
  };
  const Row rows[] = {
      {"/top", "https://a.example/top"},        {"next", "https://a.example/dir/next"},
      {"../up", "https://a.example/up"},        {"?page=2", "https://a.example/dir/page?page=2"},
      {"//b.example/x", "https://b.example/x"}, {"http://c.example/", "http://c.example/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reference);
    const auto resolved = resolve_url_reference(base, row.reference);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_EQ(*resolved, row.resolved);
  }
  EXPECT_FALSE(resolve_url_reference("not a base", "/x").has_value());
  // A result that does not read back as an address is no result.
  EXPECT_FALSE(resolve_url_reference("file:/..next", "").has_value());
}

TEST(QueryEncoding, PercentAndFormSets) {
  struct Row {
    std::string_view text;
    const char* percent;
    const char* form;
  };
  const Row rows[] = {
      {"lo-fi beats & rain", "lo-fi%20beats%20%26%20rain", "lo-fi+beats+%26+rain"},
      {"a.b_c~d*e", "a.b_c~d%2Ae", "a.b_c%7Ed*e"},
      {"caf\xC3\xA9/?=+", "caf%C3%A9%2F%3F%3D%2B", "caf%C3%A9%2F%3F%3D%2B"},
      {"", "", ""},
      {std::string_view("\0\x7F\xFF", 3), "%00%7F%FF", "%00%7F%FF"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.percent);
    EXPECT_EQ(percent_encode(row.text), row.percent);
    EXPECT_EQ(form_encode(row.text), row.form);
  }
}

TEST(QueryEncoding, FormDecodingReadsBlanksAndEscapes) {
  EXPECT_EQ(form_decode("a+b%26c%zz"), "a b&c%zz");
  EXPECT_EQ(form_decode("User%20cancelled+%2B1"), "User cancelled +1");
  EXPECT_EQ(form_decode(form_encode("caf\xC3\xA9 & ~")), "caf\xC3\xA9 & ~");
}

TEST(HttpsOrLoopbackStandIn, QueriesAllowed) {
  for (const char* url : {"https://a.example/?q=1#x", "http://127.0.0.1:9/?q=1", "http://[::1]/"}) {
    EXPECT_TRUE(https_or_loopback_url(url)) << url;
  }
  for (const char* url : {"http://a.example/", "http://127.0.0.2/", "ftp://127.0.0.1/", "not a url", "file:///x"}) {
    EXPECT_FALSE(https_or_loopback_url(url)) << url;
  }
}

// A base on this machine is a stand-in whose replies may lead back here;
// from any other base only https to other machines is followed.
TEST(BaseReach, WhereARepliesAddressMayLead) {
  EXPECT_EQ(base_reach("http://127.0.0.1:8080/api"), BaseReach::this_machine);
  EXPECT_EQ(base_reach("https://[::1]"), BaseReach::this_machine);
  EXPECT_EQ(base_reach("https://duckduckgo.com"), BaseReach::other_machines);
  EXPECT_EQ(base_reach("http://localhost:8080"), BaseReach::other_machines);
  EXPECT_EQ(base_reach("not a url"), BaseReach::other_machines);
  struct Row {
    const char* url;
    bool from_remote;
    bool from_stand_in;
  };
  const Row rows[] = {
      {"https://a.example/x?q=1", true, true},
      {"http://a.example/x", false, false},
      {"http://127.0.0.1:9/x", false, true},
      {"http://[::1]/", false, true},
      {"https://127.0.0.1/x", false, true},
      {"https://127.8.0.1/x", false, true},
      {"https://[::1]/", false, true},
      {"https://10.1.2.3/", false, true},
      {"https://192.168.0.1/", false, true},
      {"https://[::ffff:127.0.0.1]/", false, true},
      {"https://[64:ff9b::a00:1]/", false, true},
      {"https://2130706433/", false, true},  // 127.0.0.1 to curl's parser
      {"https://localhost/", false, true},
      {"https://LocalHost./", false, true},
      {"https://api.localhost/", false, true},
      {"https://localhost.example/", true, true},
      {"https://8.8.8.8/", true, true},
      {"ftp://a.example/", false, false},
      {"not a url", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(reachable_from(row.url, BaseReach::other_machines), row.from_remote);
    EXPECT_EQ(reachable_from(row.url, BaseReach::this_machine), row.from_stand_in);
  }
}

TEST(ServiceBaseUrl, HttpsOrAStandInOnThisMachine) {
  struct Row {
    const char* value;
    const char* base;  // null: refused
  };
  const Row rows[] = {
      {"https://api.example.com", "https://api.example.com"},
      {"https://api.example.com:8443/v2///", "https://api.example.com:8443/v2"},
      {"http://127.0.0.1:5000/", "http://127.0.0.1:5000"},
      {"http://[::1]:5000", "http://[::1]:5000"},
      {"http://api.example.com", nullptr},
      {"http://localhost:5000", nullptr},
      {"http://127.0.0.2:5000", nullptr},
      {"ftp://127.0.0.1/", nullptr},
      {"https://user:secret@api.example.com", nullptr},
      {"https://api.example.com/?v=2", nullptr},
      {"https://api.example.com/#top", nullptr},
      {"api.example.com", nullptr},
      {"", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    const auto base = service_base_url("ZELVANE_TEST_URL", row.value);
    if (row.base) {
      ASSERT_TRUE(base.has_value()) << base.error();
      EXPECT_EQ(*base, row.base);
    } else {
      EXPECT_EQ(base.error(), "ZELVANE_TEST_URL must be an https:// URL");
    }
  }
}

}  // namespace
}  // namespace zelvane::net
