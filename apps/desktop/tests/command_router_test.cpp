/*
 * Checks the router in two ways. The program's own table is walked row by row with payloads that
 * must be refused, so no command gets to act; a small table of test bodies then shows the sync and
 * async roads, exceptions, pool work and raw bytes. The last tests hold the request's text against
 * the parser and read arguments from it through a CommandContext. The async test and `slow_async`
 * share `release_async`, which has to be set before the call and cleared after its answer.
 */
#include "zelvane/desktop/router/command_router.h"

#include <array>
#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

// Builds the whole refusal, so a change of wording fails the tests. For `editor_undo` and key
// `args` it gives: invalid args `args` for command `editor_undo`: command editor_undo missing
// required key args.
std::string missing_key(std::string_view name, std::string_view key) {
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, name, name, key);
}

std::string state_missing(std::string_view name) {
  return fmt::format(
      "state not managed for field `state` on command `{}`. You must call `.manage()` before using this command", name);
}

// Every routed name reaches its body: with an empty payload the body itself
// refuses the first argument of its row; without state, rows that take it are
// refused by the frame.
TEST(RoutedCommands, EveryRowReachesItsBody) {
  const auto table = routed_commands();
  ASSERT_FALSE(table.empty());
  std::set<std::string_view> names;
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(names.insert(row.name).second) << "listed twice";
    EXPECT_GE(row.name.size(), kMinCommandName);
    EXPECT_LE(row.name.size(), kMaxCommandName);
    // Stops the test here, since the calls below would go through this pointer.
    ASSERT_NE(row.body, nullptr);
    // Rows without named arguments (headers only, or none) are checked by their own tests.
    if (row.arguments.empty()) continue;

    // For a row that takes state, both faults are present in this call, a missing state and a
    // missing key; the state's text must win.
    CommandRouter unmanaged;
    const auto early = unmanaged.call(row.name, JsonValue::object());
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.text, row.takes_state ? state_missing(row.name) : missing_key(row.name, row.arguments[0]));

    CommandRouter router;
    ASSERT_TRUE(router.manage(std::make_shared<AppState>()));
    const auto answer = router.call(row.name, JsonValue::object());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.text, missing_key(row.name, row.arguments[0]));

    // A bytes body has no keys at all, and it is refused with a text of its own instead of as a
    // missing key.
    const auto bytes = router.call(CommandMessage{std::string(row.name), RawBody{{1, 2, 3}}, {}});
    EXPECT_EQ(bytes.text, fmt::format("invalid args `{}` for command `{}`: command {} expected a value for key {} but "
                                      "the IPC call used a bytes payload",
                                      row.arguments[0], row.name, row.name, row.arguments[0]));
  }
  // The loop checks only the rows it finds, so a row that fell out of the table would go unnoticed
  // without this list.
  for (std::string_view expected : {"editor_apply_command", "editor_undo", "editor_redo", "editor_evict_history",
                                    "editor_resolve_placement", "agent_dispatch_action"}) {
    EXPECT_TRUE(names.contains(expected)) << expected;
  }
}

// Every key of every row is read by its body, in the row's order and before
// the body acts on any: with the keys before it given values the body takes,
// a value that no reader takes is refused as that key's argument. An argument
// whose reader takes that value too (any JSON value, or a list of any values)
// is left out, with the keys after it: given a value, the body would go on
// and act (start a server, send a request).
TEST(RoutedCommands, BodiesReadEveryKeyOfTheirRow) {
  // A new argument that takes any JSON value has to be entered here. Otherwise `refused_by_all`
  // would be accepted for it, and the body would run on before the check below fails.
  const std::set<std::pair<std::string_view, std::string_view>> takes_any_value = {
      {"update_production_status", "scenes"},
      {"generate_canvas_animate", "layers"},
  };
  // A list is wrong for a reader of text, a number, a boolean or a single object, and the object
  // inside it is wrong for a reader of a list of plain values.
  const JsonValue refused_by_all = JsonValue::array({JsonValue{{"", JsonValue::array()}}});
  // One candidate for each JSON shape, tried in turn until the reader accepts one. An argument
  // that needs something more particular, such as one of a few fixed words, fails the ASSERT at
  // the end of the loop until a fitting candidate is added.
  const std::array<JsonValue, 5> takes = {"x", 0, true, JsonValue::array(), JsonValue::object()};
  for (const auto& row : routed_commands()) {
    if (row.arguments.empty()) continue;
    SCOPED_TRACE(std::string(row.name));
    CommandRouter router;
    ASSERT_TRUE(router.manage(std::make_shared<AppState>()));
    // The answer's text when it refuses `key`'s argument, else none.
    const auto refused_as = [&](std::string_view key, const JsonValue& payload) {
      const auto answer = router.call(row.name, payload);
      // The prefix names the key, which tells a refusal of this key from a refusal of a later one;
      // the text after the colon depends on the reader.
      const bool refused =
          !answer.ok() && answer.text.starts_with(fmt::format("invalid args `{}` for command `{}`: ", key, row.name));
      return std::pair{refused, answer.text};
    };
    std::vector<std::string> keys;
    for (const auto key : row.arguments) {
      if (takes_any_value.contains({row.name, key})) break;
      keys.emplace_back(key);
    }
    JsonValue payload = JsonValue::object();
    // With keys a, b and c, the first round sends a bad `a` and expects `a` to be refused. It then
    // sends a bad `b`, first without `a` and then with `a` as "x", 0, true, [] or {}, until `b` is
    // the key refused. That `a` stays in the payload while the next round tests `b`.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string& key = keys[i];
      payload[key] = refused_by_all;
      const auto [read, text] = refused_as(key, payload);
      EXPECT_TRUE(read) << key << " not read; answer: " << text;
      // After a key that was not read, the later ones would only repeat the failure; the last key
      // has no next one to reach.
      if (!read || i + 1 == keys.size()) break;
      // A value of `key` (or none) that lets the body go on to the next key.
      const std::string& next = keys[i + 1];
      payload[next] = refused_by_all;
      payload.erase(key);
      // Tried first with `key` left out, which is enough when the argument is optional.
      bool went_on = refused_as(next, payload).first;
      for (const JsonValue& value : takes) {
        if (went_on) break;
        payload[key] = value;
        went_on = refused_as(next, payload).first;
      }
      ASSERT_TRUE(went_on) << "no value of " << key << " lets the body read " << next;
      // Only `next` is taken out; `key` keeps the value just found, so the earlier keys are all
      // acceptable in the next round.
      payload.erase(next);
    }
  }
}

TEST(CommandRouter, NamesMatchExactlyOrAreNotFound) {
  CommandRouter router;
  router.manage(std::make_shared<AppState>());
  // The wrong names vary the case, add a trailing blank, drop the last letter, or are very short,
  // empty or 33 characters long.
  for (std::string_view name :
       {"Editor_undo", "editor_undo ", "editor_und", "edi", "", "editor_undo_editor_undo_editor_un"}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(router.find(name), nullptr);
    bool answered = false;
    // For an unknown name `invoke` returns false and leaves the answer function uncalled, so its
    // caller has to produce the answer; `call` turns the same case into a text.
    EXPECT_FALSE(router.invoke(CommandMessage{std::string(name)}, [&](CommandAnswer) { answered = true; }));
    EXPECT_FALSE(answered);
    EXPECT_EQ(router.call(name, JsonValue::object()).text, fmt::format("Command {} not found", name));
  }
  EXPECT_NE(router.find("editor_undo"), nullptr);
}

TEST(CommandRouter, SecondRegistrationOfTheStateIsRefused) {
  CommandRouter router;
  auto first = std::make_shared<AppState>();
  // A refused null does not use up the one registration, so the next call still succeeds.
  EXPECT_FALSE(router.manage(nullptr));
  EXPECT_TRUE(router.manage(first));
  EXPECT_FALSE(router.manage(std::make_shared<AppState>()));
  EXPECT_EQ(router.managed_state(), first);
}

// A small table of its own shows both roads and the frame's guarantees.
std::atomic<int> async_started{0};
// Points at a promise on the async test's stack while that test runs. A promise gives out its
// future only once, so no more than one `slow_async` call may run while this is set.
std::promise<void>* release_async = nullptr;

// Answers the arguments it read and the id of the thread it ran on, by which the tests tell the
// two roads apart. A missing `text` is a refusal, while an `extra` that is missing or null is
// answered as null.
CommandAnswer echo_thread(CommandContext& context) {
  auto text = codec_arg<project_model::JsonBox>(context, "text");
  if (!text) return CommandAnswer::rejected(std::move(text).error());
  auto optional = optional_codec_arg<project_model::JsonBox>(context, "extra");
  if (!optional) return CommandAnswer::rejected(std::move(optional).error());
  JsonValue out = {{"text", text->get()}, {"extra", *optional ? (*optional)->get() : JsonValue()}};
  std::ostringstream id;
  id << std::this_thread::get_id();
  out["thread"] = id.str();
  return CommandAnswer::json(out.dump());
}

CommandAnswer slow_async(CommandContext& context) {
  ++async_started;
  if (release_async != nullptr) release_async->get_future().wait();
  return echo_thread(context);
}

// The quotes and the line break let the test see whether the text of an exception is passed on
// unescaped.
CommandAnswer throws(CommandContext&) { throw std::runtime_error("boom \"quoted\"\nline"); }

// Shows both outcomes of `run_blocking`. The write to `value` can be read after the call, so the
// call waits for the pool; an exception in the work comes back as an error text instead of being
// thrown here. The answer is an array of 7 and that text.
CommandAnswer blocking(CommandContext& context) {
  int value = 0;
  auto ok = context.runtime().run_blocking([&] { value = 7; });
  if (!ok) return CommandAnswer::rejected(ok.error());
  auto failed = context.runtime().run_blocking([] { throw std::runtime_error("pool work failed"); });
  if (failed) return CommandAnswer::rejected("expected a failure");
  return CommandAnswer::json(JsonValue::array({value, failed.error()}).dump());
}

// The 0 would end a C string and 255 occurs in no UTF-8 text, so the bytes arrive whole only if
// they are not handled as text.
CommandAnswer pixels(CommandContext&) { return CommandAnswer::raw({0, 255, 7}); }

// The keys echo_sync's context is read by in ArgumentsStayTheirRawText too.
constexpr std::array<std::string_view, 6> kTextArgs{"text", "extra", "args", "x", "skip", "none"};
// No row takes state, so a router over this table works without `manage`. A body may read only the
// keys its row lists, hence the shared key list.
constexpr std::array kTestTable{
    RoutedCommand{"echo_sync", Road::sync, false, kTextArgs, AnswerKind::json, &echo_thread},
    RoutedCommand{"echo_async", Road::async, false, kTextArgs, AnswerKind::json, &slow_async},
    RoutedCommand{"throws_sync", Road::sync, false, kTextArgs, AnswerKind::json, &throws},
    RoutedCommand{"throws_async", Road::async, false, kTextArgs, AnswerKind::json, &throws},
    RoutedCommand{"blocking_async", Road::async, false, kTextArgs, AnswerKind::json, &blocking},
    RoutedCommand{"pixels", Road::sync, false, kTextArgs, AnswerKind::bytes, &pixels},
};

TEST(CommandRouter, SyncAnswersBeforeInvokeReturnsOnTheCallingThread) {
  CommandRouter router(kTestTable);
  // A plain optional is enough, as the answer is written on this thread before `invoke` returns;
  // on the async road this would be a race.
  std::optional<CommandAnswer> answer;
  ASSERT_TRUE(router.invoke(CommandMessage{"echo_sync", JsonValue{{"text", "hi"}, {"extra", nullptr}, {"x", 1}}},
                            [&](CommandAnswer a) { answer = std::move(a); }));
  ASSERT_TRUE(answer.has_value());
  auto body = JsonValue::parse(answer->text);
  EXPECT_EQ(body["text"], "hi");
  EXPECT_TRUE(body["extra"].is_null());
  std::ostringstream self;
  self << std::this_thread::get_id();
  EXPECT_EQ(body["thread"], self.str());
}

TEST(CommandRouter, AsyncRunsOnTheRuntimeAndLaterCallsAreNotHeldUp) {
  CommandRouter router(kTestTable);
  std::promise<void> release;
  release_async = &release;
  async_started = 0;
  std::promise<CommandAnswer> first;
  ASSERT_TRUE(router.invoke(CommandMessage{"echo_async", JsonValue{{"text", "late"}}},
                            [&](CommandAnswer a) { first.set_value(std::move(a)); }));
  // The async call is still waiting; a sync call answers at once meanwhile.
  const auto now = router.call("echo_sync", JsonValue{{"text", "now"}});
  EXPECT_TRUE(now.ok());
  // The body cannot finish before this. The answer is then awaited before `release_async` is
  // cleared, so the body does not use the pointer or the promise after they are gone.
  release.set_value();
  const auto late = first.get_future().get();
  release_async = nullptr;
  ASSERT_TRUE(late.ok()) << late.text;
  auto body = JsonValue::parse(late.text);
  EXPECT_EQ(body["text"], "late");
  std::ostringstream self;
  self << std::this_thread::get_id();
  EXPECT_NE(body["thread"], self.str());
  // An array has no keys, so `text` is missing. With `release_async` null again, the body does not
  // wait this time.
  EXPECT_EQ(router.call("echo_async", JsonValue::array()).text,
            "invalid args `text` for command `echo_async`: command echo_async missing required key text");
}

TEST(CommandRouter, FailuresAreAnsweredOnceWithTheirText) {
  CommandRouter router(kTestTable);
  for (std::string_view name : {"throws_sync", "throws_async"}) {
    int answers = 0;
    std::promise<CommandAnswer> done;
    ASSERT_TRUE(router.invoke(CommandMessage{std::string(name)}, [&](CommandAnswer a) {
      // Counted before the promise is set, so the test may read the count after `get` without an
      // atomic.
      ++answers;
      done.set_value(std::move(a));
    }));
    const auto answer = done.get_future().get();
    // A second answer arriving late has to be counted before the check, hence the drain in
    // between.
    router.runtime().drain();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer.kind, AnswerKind::rejected);
    // The exception's text stands here as thrown; escaping it is the work of `rejection_json`,
    // tested below.
    EXPECT_EQ(answer.text, fmt::format("command {} failed: boom \"quoted\"\nline", name));
  }
}

TEST(CommandRouter, BlockingPoolWorkAndItsFailureDescription) {
  CommandRouter router(kTestTable);
  const auto answer = router.call("blocking_async", JsonValue::object());
  ASSERT_TRUE(answer.ok()) << answer.text;
  auto body = JsonValue::parse(answer.text);
  EXPECT_EQ(body[0], 7);
  // Only the two ends are compared; what stands between them is left open.
  EXPECT_TRUE(body[1].get<std::string>().starts_with("task "));
  EXPECT_TRUE(body[1].get<std::string>().ends_with(" panicked with message \"pool work failed\""));
}

TEST(CommandAnswer, RejectionReachesThePageAsOneJsonString) {
  const std::string text = "bad \"quote\"\nnext line\ttab \\ é";
  const auto body = rejection_json(text);
  // Quotes, line break, tab and backslash are escaped, while é stays as its own UTF-8 bytes.
  EXPECT_EQ(body, R"("bad \"quote\"\nnext line\ttab \\ é")");
  EXPECT_EQ(JsonValue::parse(body).get<std::string>(), text);
}

TEST(CommandRouter, RawBytesAnswer) {
  CommandRouter router(kTestTable);
  const auto answer = router.call("pixels", JsonValue::object());
  EXPECT_EQ(answer.kind, AnswerKind::bytes);
  EXPECT_EQ(answer.bytes, (std::vector<std::uint8_t>{0, 255, 7}));
}


// The frame's check of a request text agrees with the parser: the same texts
// are taken (with the same value) and the same ones refused (with its message).
TEST(JsonPayload, TakesAndRefusesWhatTheParserDoes) {
  // The two texts sit on either side of the nesting limit: 128 levels are listed as taken, 129 as
  // refused.
  const std::string deepest = std::string(128, '[') + std::string(128, ']');
  const std::string too_deep = std::string(129, '[') + std::string(129, ']');
  // The loop only checks that the two readers agree, so the place of a text in this list is not
  // itself tested. Among the numbers, 1e-400 is too small for a double and goes with the taken
  // ones, as zero is a usable result, while 1e400 is too large and goes with the refused. The
  // refused strings include lone surrogate halves and malformed UTF-8: overlong, cut short, or
  // past the last code point.
  const std::string texts[] = {
      "{}",
      " {\"a\" : 1 }\n",
      "[1,2]",
      "\"x\"",
      "-0",
      "{\"a\":[1,{\"b\":\"}]\\\"\"}]}",
      deepest,
      "{\"a\":1e308}",
      "{\"a\":1e-400}",
      "{\"a\":123456789012345678901234567890}",
      "\"\\ud83d\\ude00\"",
      "\"\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9\"",
      "\xEF\xBB\xBF{}",
      // refused
      "",
      " ",
      "{",
      "{\"a\":1,}",
      "[1,]",
      "{\"a\" 1}",
      "{\"a\":01}",
      "{\"a\":1.}",
      "{\"a\":.5}",
      "{\"a\":1e}",
      "{\"a\":1e400}",
      "{\"a\":-1e400}",
      "{\"a\":tru}",
      "nul",
      "{} {}",
      "{\"a\":1}x",
      too_deep,
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\\x\"",
      "\"a\x01\"",
      "\"\xC0\x80\"",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xE2\x82\"",
      "\"\x80\"",
      "{'a':1}",
      "\"open",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto parsed = project_model::parse_json_text(text);
    const auto payload = JsonPayload::from_text(text);
    // Both must be on the same side, or the lines below would read an error or a value that is not
    // there.
    ASSERT_EQ(payload.has_value(), parsed.has_value());
    if (!parsed) {
      EXPECT_EQ(payload.error(), parsed.error());
      continue;
    }
    // Values are compared, not texts, so the payload's text need not equal the input byte for
    // byte.
    EXPECT_TRUE(project_model::strict_equal(JsonValue::parse(payload->text()), *parsed)) << payload->text();
  }
}

// Each top-level argument is the raw text the request held, a repeated key
// counts once (the last), keys match after unescaping; the parsed reading of
// the same argument agrees.
TEST(CommandContext, ArgumentsStayTheirRawText) {
  CommandRouter router(kTestTable);
  auto payload = JsonPayload::from_text(
      R"( {"args" : {"b": 1.50, "a" : [1 ,2]} , "x": 1, "skip": null, "x" : "last", "\u0074ext": "t"} )");
  ASSERT_TRUE(payload.has_value()) << payload.error();
  CommandContext context(CommandMessage{"echo_sync", std::move(*payload)}, router);
  EXPECT_EQ(context.arg_text("args"), R"({"b": 1.50, "a" : [1 ,2]})");
  EXPECT_EQ(context.arg_text("x"), R"("last")");
  EXPECT_EQ(context.arg_text("text"), R"("t")");
  EXPECT_EQ(context.arg_text("skip"), "null");
  EXPECT_FALSE(context.optional_arg_text("none").value().has_value());
  EXPECT_EQ(context.arg_text("none").error(),
            "invalid args `none` for command `echo_sync`: command echo_sync missing required key none");

  auto x = codec_arg<std::string>(context, "x");
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(*x, "last");
  // For an optional argument null counts as left out, although `arg_text` gives it as text and a
  // JsonBox reads it as a value.
  EXPECT_FALSE(optional_codec_arg<double>(context, "skip").value().has_value());
  auto skip = codec_arg<project_model::JsonBox>(context, "skip");
  ASSERT_TRUE(skip.has_value());
  EXPECT_TRUE(skip->get().is_null());
  auto args = codec_arg<project_model::JsonBox>(context, "args");
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(args->get()["b"].get<double>(), 1.5);
  // The request does not hold this key either, but the text speaks of the table row. A body that
  // reads a key its row lacks is thus told apart from a request that left one out.
  EXPECT_EQ(context.arg_text("unlisted").error(),
            "invalid args `unlisted` for command `echo_sync`: command echo_sync reads key unlisted, which its table "
            "row does not list");

  // The reader returns only its inner text; `read_arg` puts the command and the key in front.
  const auto read = context.read_arg(
      "args", [](std::string_view) -> std::expected<void, std::string> { return std::unexpected("inner text"); });
  EXPECT_EQ(read.error(), "invalid args `args` for command `echo_sync`: inner text");

  // None of these is an object, so no key is found, not even in the string that reads like the
  // key.
  for (const char* scalar : {"[1]", "\"args\"", "null"}) {
    CommandContext other(CommandMessage{"echo_sync", *JsonPayload::from_text(scalar)}, router);
    EXPECT_FALSE(other.optional_arg_text("args").value().has_value()) << scalar;
  }
}

}  // namespace
}  // namespace zelvane::desktop
