/*
 * Checks the texts made from an HTTP status number: the number with its reason phrase, and the
 * sentence that reports the status as an error for a URL. A table runs both functions on the same
 * statuses, and a second loop covers numbers that have no phrase.
 */
#include "zelvane/net/http_status.h"

#include <gtest/gtest.h>

namespace zelvane::net {
namespace {

TEST(HttpStatus, PhrasesAndTheClientsStatusText) {
  const std::string u = "http://127.0.0.1:8344/t2i";
  struct Row {
    int status;
    // For a number with no phrase this holds a placeholder, while the error text leaves the phrase
    // out: 399 gives "399 <unknown status code>" here but plain "(399)" in `error`.
    const char* with_phrase;
    const char* error;
  };
  // The rows sit at the edges where the wording changes: 399 is still a redirection, 499 a client
  // error and 599 a server error. Statuses outside 300 to 599, such as 206 and 600, get the bare
  // "HTTP status error".
  const Row rows[] = {
      {200, "200 OK", "HTTP status error (200 OK) for url (http://127.0.0.1:8344/t2i)"},
      {206, "206 Partial Content", "HTTP status error (206 Partial Content) for url (http://127.0.0.1:8344/t2i)"},
      {302, "302 Found", "HTTP status redirection (302 Found) for url (http://127.0.0.1:8344/t2i)"},
      {304, "304 Not Modified", "HTTP status redirection (304 Not Modified) for url (http://127.0.0.1:8344/t2i)"},
      {399, "399 <unknown status code>", "HTTP status redirection (399) for url (http://127.0.0.1:8344/t2i)"},
      {401, "401 Unauthorized", "HTTP status client error (401 Unauthorized) for url (http://127.0.0.1:8344/t2i)"},
      {404, "404 Not Found", "HTTP status client error (404 Not Found) for url (http://127.0.0.1:8344/t2i)"},
      {416, "416 Range Not Satisfiable",
       "HTTP status client error (416 Range Not Satisfiable) for url (http://127.0.0.1:8344/t2i)"},
      {499, "499 <unknown status code>", "HTTP status client error (499) for url (http://127.0.0.1:8344/t2i)"},
      {500, "500 Internal Server Error",
       "HTTP status server error (500 Internal Server Error) for url (http://127.0.0.1:8344/t2i)"},
      {503, "503 Service Unavailable",
       "HTTP status server error (503 Service Unavailable) for url (http://127.0.0.1:8344/t2i)"},
      {511, "511 Network Authentication Required",
       "HTTP status server error (511 Network Authentication Required) for url (http://127.0.0.1:8344/t2i)"},
      {599, "599 <unknown status code>", "HTTP status server error (599) for url (http://127.0.0.1:8344/t2i)"},
      {600, "600 <unknown status code>", "HTTP status error (600) for url (http://127.0.0.1:8344/t2i)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    EXPECT_EQ(status_with_phrase(row.status), row.with_phrase);
    EXPECT_EQ(status_error_text(row.status, u), row.error);
  }
  // 306, 420 and 509 lie inside the usual ranges, so a lookup by range alone would fail here.
  for (int missing : {0, 99, 306, 420, 509, 1000}) {
    EXPECT_FALSE(reason_phrase(missing).has_value()) << missing;
  }
  EXPECT_EQ(reason_phrase(100), "Continue");
}

}  // namespace
}  // namespace zelvane::net
