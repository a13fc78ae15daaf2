// page [--out FILE] PATH: answers PATH ("/projects", "/editor/_/?p=ID") from
// the embedded front end exactly as the window's page scheme does and prints
// {"status":S,"contentType":T,"key":K,"bytes":N}: K is the key of the file
// that answered, null for the 500 answer. --out writes the body to FILE.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "verbs.h"
#include "zelvane/app_context/embedded_files.h"
#include "zelvane/app_context/page_scheme.h"
#include "zelvane/base/file_io.h"

namespace zelvane::dev {
namespace {

namespace ac = zelvane::app_context;

int page(std::span<const std::string_view> args) {
  std::string_view out_file;
  std::string_view path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size()) {
      out_file = args[++i];
    } else if (path.empty()) {
      path = args[i];
    } else {
      path = {};
      break;
    }
  }
  if (path.empty()) {
    std::fputs("usage: zelvane-dev page [--out FILE] PATH\n", stderr);
    return 2;
  }
  std::string url(ac::kPageOrigin);
  if (!path.starts_with('/')) url.push_back('/');
  url.append(path);
  const ac::PageAnswer answer = ac::resolve_page_request(ac::embedded_front_end(), url);
  if (!out_file.empty()) {
    if (auto written = base::write_file_atomically(std::string(out_file), answer.answer.body_text()); !written) {
      std::fprintf(stderr, "zelvane-dev page: %s\n", written.error().c_str());
      return 1;
    }
  }
  nlohmann::ordered_json line;
  line["status"] = answer.answer.status;
  const auto type = answer.answer.header("Content-Type");
  line["contentType"] = type ? nlohmann::ordered_json(std::string(*type)) : nlohmann::ordered_json(nullptr);
  line["key"] = answer.key ? nlohmann::ordered_json(*answer.key) : nlohmann::ordered_json(nullptr);
  line["bytes"] = answer.answer.body.size();
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

const bool page_registered = register_verb({"page", "[--out FILE] PATH", &page});

}  // namespace
}  // namespace zelvane::dev
