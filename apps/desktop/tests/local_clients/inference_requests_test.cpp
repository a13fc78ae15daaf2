// The inference server's endpoints against the stand-in: each body byte for
// byte, the argument records through the router, and every failure message.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "stand_in.h"
#include "zelvane/ai_clients/chat.h"
#include "zelvane/ai_clients/embeddings.h"
#include "zelvane/ai_clients/image_analysis.h"
#include "zelvane/ai_clients/script_generation.h"
#include "zelvane/ai_clients/server_health.h"
#include "zelvane/ai_clients/transcription.h"
#include "zelvane/desktop/local_clients/local_clients_commands.h"
#include "zelvane/process/temp_folder.h"

namespace zelvane::desktop {
namespace {

using namespace ai_clients;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Scripted;

using InferenceRequests = test::ClientFixture;

TEST_F(InferenceRequests, ChatSendsTheTurnInRecordOrderAndAnswersTheResponse) {
  // The extra "tokens" key is there to be ignored; the command answers with the response text
  // alone.
  stand_in.reply("/chat", {.body = R"({"response":"Hello there","tokens":3})"});
  // The body keeps the order message, history, context, whatever order the payload used, and sends
  // context as null when it is absent. Records may also arrive as arrays: ["assistant","b"]
  // becomes a role and a content. Inside a context the keys are sorted and numbers are rewritten,
  // so 1.50 goes out as 1.5.
  const struct {
    const char* payload;
    const char* body;
  } rows[] = {
      {R"({"payload":{"message":"hi","history":[]}})", R"({"message":"hi","history":[],"context":null})"},
      {R"({"payload":{"history":[{"content":"a","role":"user"},["assistant","b"]],"message":"hi","context":null}})",
       R"({"message":"hi","history":[{"role":"user","content":"a"},{"role":"assistant","content":"b"}],"context":null})"},
      {R"({"payload":["hi",[],{"z":1,"a":[true,1.50]}]})",
       R"({"message":"hi","history":[],"context":{"a":[true,1.5],"z":1}})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    EXPECT_EQ(call("chat", row.payload), R"({"response":"Hello there"})");
    EXPECT_EQ(stand_in.last_body("/chat"), row.body);
    const auto sent = stand_in.requests("/chat").back();
    EXPECT_EQ(sent.method, "POST");
    // Matches the whole pair, so a charset added to the content type would fail here.
    EXPECT_NE(std::find(sent.headers.begin(), sent.headers.end(),
                        std::pair<std::string, std::string>{"Content-Type", "application/json"}),
              sent.headers.end());
  }
  // A server that answered is used as it is: no start, and the ready flag left alone.
  EXPECT_FALSE(ai_clients::models_loaded(state->models_loaded));
  EXPECT_EQ(launches(), 0u);

  // An object may leave out context, but the array form has no names to tell what is missing and
  // must carry all three elements. Too few and too many elements are worded differently.
  const struct {
    const char* payload;
    const char* message;
  } refused[] = {
      {R"({"payload":["hi",[]]})", "invalid length 2, expected struct ChatPayload with 3 elements"},
      {R"({"payload":{"message":"hi"}})", "missing field `history`"},
      {R"({"payload":{"message":"hi","history":[["user"]]}})",
       "invalid length 1, expected struct Message with 2 elements"},
      {R"({"payload":["hi",[],null,4]})", "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.payload);
    EXPECT_EQ(call("chat", row.payload), std::string("invalid args `payload` for command `chat`: ") + row.message);
  }
  // Three accepted rows, three requests: the refused payloads stopped at argument reading and
  // never reached the server.
  EXPECT_EQ(stand_in.requests("/chat").size(), 3u);
}

TEST_F(InferenceRequests, ChatFailuresAreWordedAndEchoed) {
  const ChatPayload turn{"hi", {}, std::nullopt};
  // Columns count from 1. In {"response":5} the 5 is column 13. In the row with trailing text the
  // parser reads "tra" as a broken "true" and stops at column 20. The long token starts after 12
  // characters; with its quote, one 'a' and 1048576 'b's the text is 1048590 long, so the error
  // sits at 1048591. Its quotation stops after 64 bytes: the quote, the 'a' and 62 'b's.
  const struct {
    // A delay holds back the whole reply, so the time limit reads as a failure to reach the
    // server. A stalled or cut body comes after the status and reads as a failure to parse. The
    // 302 is reported and not followed.
    Scripted reply;
    std::string message;
  } rows[] = {
      {{.status = 500, .body = "model crashed", .content_type = "text/plain"},
       "Inference server error (HTTP 500 Internal Server Error): model crashed"},
      {{.status = 599, .body = "odd"}, "Inference server error (HTTP 599 <unknown status code>): odd"},
      {{.status = 302, .body = ""}, "Inference server error (HTTP 302 Found): "},
      {{.body = R"({"response":5})"},
       "Failed to parse inference response: invalid type: integer `5`, expected a string at line 1 column 13"},
      {{.body = R"({"response":"a"} trailing)"},
       "Failed to parse inference response: syntax error while parsing value - invalid literal; last read: "
       "'\"a\"} tra'; expected end of input at line 1 column 20"},
      // A long bad token is quoted by its first bytes only.
      {{.body = R"({"response":"a)" + std::string(1 << 20, 'b')},
       "Failed to parse inference response: syntax error while parsing value - invalid string: missing closing "
       "quote; last read: '\"a" +
           std::string(62, 'b') + "...' at line 1 column 1048591"},
      {{.body = R"({"response":"a long answer"})", .cut_after = 8},
       "Failed to parse inference response: error reading response body for url (" + url("/chat") + ")"},
      {{.body = R"({"response":"late"})", .delay = 3s},
       "Failed to reach inference server on port " + std::to_string(stand_in.port()) +
           ": error sending request for url (" + url("/chat") + ")"},
      {{.body = R"({"response":"a long answer"})", .body_stall = 3s},
       "Failed to parse inference response: error reading response body for url (" + url("/chat") + ")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    stand_in.reply("/chat", row.reply);
    testing::internal::CaptureStderr();
    // The limit of 400 ms is far below the 3 s delays in the table, so those rows end by timeout
    // and keep the test short.
    const auto answer = chat_with_inference_server(local_servers(*state), turn, 400ms);
    // Chat failures go two ways with the same text: to stderr with the prefix and a newline, and
    // back to the caller without them.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[quorval] " + row.message + "\n");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), row.message);
  }
}

TEST_F(InferenceRequests, ScriptBodiesAreSortedMapsOfWhatWasGiven) {
  stand_in.reply("/generate-script", {.body = R"({"script":"Once upon a time","x":1})"});
  // Unlike the chat body, these keys are sorted and an absent or null option is left out, not sent
  // as null. Both previous_script and previousScript are read, and the server gets previousScript.
  // Blank strings pass through unchanged: the last row sends an empty tone and a topic of two
  // spaces.
  const struct {
    const char* payload;
    const char* body;
  } rows[] = {
      {R"({"topic":"cats","tone":"calm","duration":"60 seconds"})",
       R"({"duration":"60 seconds","tone":"calm","topic":"cats"})"},
      {R"({"topic":"cats","tone":"calm","duration":"60 seconds","revision":null,"previous_script":null})",
       R"({"duration":"60 seconds","tone":"calm","topic":"cats"})"},
      {R"(["cats","calm","60 seconds",null,null])", R"({"duration":"60 seconds","tone":"calm","topic":"cats"})"},
      {R"({"topic":"cats","tone":"calm","duration":"1 min","revision":"shorter","previous_script":"Old."})",
       R"({"duration":"1 min","previousScript":"Old.","revision":"shorter","tone":"calm","topic":"cats"})"},
      {R"({"topic":"cats","tone":"calm","duration":"1 min","previousScript":"Old."})",
       R"({"duration":"1 min","previousScript":"Old.","tone":"calm","topic":"cats"})"},
      {R"(["  ","","x","more cats","Old."])",
       R"({"duration":"x","previousScript":"Old.","revision":"more cats","tone":"","topic":"  "})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    // The answer names source even when the server gave none, and drops the unknown key "x".
    EXPECT_EQ(call("generate_script", std::string(R"({"payload":)") + row.payload + "}"),
              R"({"script":"Once upon a time","source":null})");
    EXPECT_EQ(stand_in.last_body("/generate-script"), row.body);
  }
  // The two spellings of the previous script count as one field, so giving both is a duplicate
  // even though the keys differ. The array form needs all five elements, with null for an unused
  // option.
  const struct {
    const char* payload;
    const char* message;
  } refused[] = {
      {R"({"topic":"a","tone":"b","duration":"c","previous_script":"x","previousScript":"y"})",
       "duplicate field `previousScript`"},
      {R"({"topic":"a","tone":"b","duration":60})", "invalid type: integer `60`, expected a string"},
      {R"({"topic":"a","tone":"b","duration":"c","previous_script":7})",
       "invalid type: integer `7`, expected a string"},
      {R"(["a","b","c",null])", "invalid length 4, expected struct GenerateScriptPayload with 5 elements"},
      {R"({"tone":"b","duration":"c"})", "missing field `topic`"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.payload);
    EXPECT_EQ(call("generate_script", std::string(R"({"payload":)") + row.payload + "}"),
              std::string("invalid args `payload` for command `generate_script`: ") + row.message);
  }
  // One request for each accepted row, so no refused payload was sent.
  EXPECT_EQ(stand_in.requests("/generate-script").size(), std::size(rows));
}

// The three requests that never start the server share their failure forms.
TEST_F(InferenceRequests, ScriptEmbedAndAnalyzeFailureTables) {
  using Call = std::function<std::expected<std::string, std::string>(AppState&, std::chrono::milliseconds)>;
  // The three wrappers give different requests one signature and flatten each result to a string,
  // which lets a single table drive them. This one joins script and source with a bar and writes
  // "(none)" for a missing source.
  const Call script = [](AppState& s, std::chrono::milliseconds limit) -> std::expected<std::string, std::string> {
    auto result = request_script_generation(local_servers(s), {"t", "calm", "60"}, limit);
    if (!result) return std::unexpected(result.error());
    return result->script + "|" + result->source.value_or("(none)");
  };
  // Serializes the result again, so the table also sees how numbers are written: a 1 in the reply
  // comes out as 1.0.
  const Call embed = [](AppState& s, std::chrono::milliseconds limit) -> std::expected<std::string, std::string> {
    auto result = request_embeddings(local_servers(s), {{"a"}, "query"}, limit);
    if (!result) return std::unexpected(result.error());
    std::string out;
    append_embed_result_json(out, *result);
    return out;
  };
  // Shows only the text of the first description; "[]" stands for an empty list, which is a valid
  // answer.
  const Call analyze = [](AppState& s, std::chrono::milliseconds limit) -> std::expected<std::string, std::string> {
    auto result = request_image_analysis(local_servers(s), {{"img"}, "describe", std::nullopt}, limit);
    if (!result) return std::unexpected(result.error());
    return result->descriptions.empty() ? "[]" : result->descriptions[0].text;
  };
  const std::string decoding = "error decoding response body";
  // Scripts and embeddings check the status first and quote the body in the message; if that error
  // body breaks off, the message ends after the colon. Image analysis has no status message: a 422
  // whose body decodes is taken as the answer, while 302 and 401 give the decoding error even with
  // a well-formed list.
  const struct {
    const char* path;
    // Points at the wrappers above, which are locals of this test and outlive the table.
    const Call* call;
    Scripted reply;
    std::string outcome;  // the answer, or "!" + the message
  } rows[] = {
      {"/generate-script", &script, {.body = R"(["A script","local"])"}, "A script|local"},
      {"/generate-script", &script, {.body = R"({"script":"s","source":null})"}, "s|(none)"},
      {"/generate-script", &script, {.body = R"({"source":"x"})"}, "!" + decoding},
      {"/generate-script", &script, {.body = R"({"script":null})"}, "!" + decoding},
      {"/generate-script", &script, {.body = R"(["s"])"}, "!" + decoding},
      {"/generate-script",
       &script,
       {.status = 500, .body = "busy"},
       "!Script generation failed (HTTP 500 Internal Server Error): busy"},
      {"/generate-script",
       &script,
       {.status = 500, .body = "busy busy busy", .cut_after = 4},
       "!Script generation failed (HTTP 500 Internal Server Error): "},
      {"/generate-script",
       &script,
       {.status = 599, .body = "?"},
       "!Script generation failed (HTTP 599 <unknown status code>): ?"},
      {"/generate-script",
       &script,
       {.status = 302, .body = R"({"script":"moved"})"},
       "!Script generation failed (HTTP 302 Found): {\"script\":\"moved\"}"},
      {"/generate-script",
       &script,
       {.body = R"({"script":"s"})", .delay = 3s},
       "!Failed to reach inference server: error sending request for url (" + url("/generate-script") + ")"},
      {"/generate-script",
       &script,
       {.body = R"({"script":"a long one"})", .body_stall = 3s},
       "!error reading response body for url (" + url("/generate-script") + ")"},
      {"/embed", &embed, {.body = R"({"embeddings":[[0.4,1]],"dim":2})"}, R"({"embeddings":[[0.4,1.0]],"dim":2})"},
      {"/embed", &embed, {.body = R"({"embeddings":[[0.4,null]],"dim":2})"}, "!" + decoding},
      {"/embed", &embed, {.body = R"({"embeddings":[],"dim":2} x)"}, "!" + decoding},
      {"/embed", &embed, {.status = 503, .body = "busy"}, "!Embedding failed (HTTP 503 Service Unavailable): busy"},
      {"/embed",
       &embed,
       {.status = 500, .body = "x", .cut_after = 0},
       "!Embedding failed (HTTP 500 Internal Server Error): "},
      {"/embed", &embed, {.status = 599, .body = "?"}, "!Embedding failed (HTTP 599 <unknown status code>): ?"},
      {"/embed",
       &embed,
       {.body = R"({"embeddings":[[1]],"dim":1})", .cut_after = 10},
       "!error reading response body for url (" + url("/embed") + ")"},
      {"/analyze", &analyze, {.body = R"({"descriptions":[{"index":0,"text":"a cat","score":1}]})"}, "a cat"},
      {"/analyze", &analyze, {.body = R"({"descriptions":[[3,"a dog"]]})"}, "a dog"},
      {"/analyze", &analyze, {.body = R"({"descriptions":[]})"}, "[]"},
      {"/analyze", &analyze, {.status = 422, .body = R"({"descriptions":[{"index":0,"text":"partial"}]})"}, "partial"},
      {"/analyze", &analyze, {.status = 500, .body = R"({"detail":"out of memory"})"}, "!" + decoding},
      {"/analyze", &analyze, {.status = 302, .body = R"({"descriptions":[]})"}, "!" + decoding},
      {"/analyze", &analyze, {.status = 401, .body = R"({"descriptions":[]})"}, "!" + decoding},
      {"/analyze", &analyze, {.body = R"({"descriptions":[{"index":-1,"text":"x"}]})"}, "!" + decoding},
      {"/analyze", &analyze, {.body = R"({"descriptions":[{"index":1.0,"text":"x"}]})"}, "!" + decoding},
      {"/analyze", &analyze, {.body = R"({"descriptions":[{"text":"x"}]})"}, "!" + decoding},
      {"/analyze", &analyze, {.body = R"({"descriptions":[{"index":0,"index":1,"text":"x"}]})"}, "!" + decoding},
      {"/analyze",
       &analyze,
       {.body = R"({"descriptions":[]})", .delay = 3s},
       "!Failed to reach inference server: error sending request for url (" + url("/analyze") + ")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " " + std::to_string(row.reply.status) + " " + row.reply.body);
    stand_in.reply(row.path, row.reply);
    const auto outcome = (*row.call)(*state, 400ms);
    // The "!" keeps an error apart from an answer that happens to have the same text.
    EXPECT_EQ(outcome ? *outcome : "!" + outcome.error(), row.outcome);
  }
  // Even with timeouts and 5xx replies in the table, none of these requests tries to start a
  // server.
  EXPECT_EQ(launches(), 0u);
  EXPECT_TRUE(stand_in.requests("/health").empty());  // never probed

  // Nothing listening: the same words, and no start.
  net::RawTestServer closed([](const std::string&) { return std::string(); });
  // This server's reply is an empty string, so no status line comes back. That is worded like the
  // timeout above, with the address that was tried.
  auto silent = make_state(closed.port(), closed.port());
  EXPECT_EQ(script(*silent, 400ms).error(),
            "Failed to reach inference server: error sending request for url (" + closed.url("/generate-script") + ")");
  EXPECT_EQ(embed(*silent, 400ms).error(),
            "Failed to reach inference server: error sending request for url (" + closed.url("/embed") + ")");
}

TEST_F(InferenceRequests, EmbedAndAnalyzeBodiesAndArguments) {
  stand_in.reply("/embed", {.body = R"({"embeddings":[[0.1,0.2]],"dim":2})"});
  // 4294967295 is the largest value an unsigned 32-bit index can hold; it has to come back
  // unchanged.
  stand_in.reply("/analyze", {.body = R"({"descriptions":[{"index":4294967295,"text":"x"}]})"});
  // A missing prefix becomes "query", while a given one is kept. A missing max_tokens is sent as
  // null, but 0 is a value of its own and is sent as 0.
  const struct {
    const char* command;
    const char* payload;
    const char* path;
    const char* body;
    // Null where the row is only about the request body.
    const char* answer;
  } rows[] = {
      {"embed", R"({"texts":["a","b"]})", "/embed", R"({"texts":["a","b"],"prefix":"query"})",
       R"({"embeddings":[[0.1,0.2]],"dim":2})"},
      {"embed", R"([["a"]])", "/embed", R"({"texts":["a"],"prefix":"query"})", nullptr},
      {"embed", R"({"texts":[],"prefix":"passage"})", "/embed", R"({"texts":[],"prefix":"passage"})", nullptr},
      {"analyze", R"({"images":["data:1"],"prompt":"p"})", "/analyze",
       R"({"images":["data:1"],"prompt":"p","max_tokens":null})",
       R"({"descriptions":[{"index":4294967295,"text":"x"}]})"},
      {"analyze", R"([["i"],"p",0])", "/analyze", R"({"images":["i"],"prompt":"p","max_tokens":0})", nullptr},
      {"analyze", R"({"images":[],"prompt":"p","max_tokens":null})", "/analyze",
       R"({"images":[],"prompt":"p","max_tokens":null})", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    const std::string answer = call(row.command, std::string(R"({"payload":)") + row.payload + "}");
    if (row.answer) {
      EXPECT_EQ(answer, row.answer);
    }
    EXPECT_EQ(stand_in.last_body(row.path), row.body);
  }
  // The two options treat null differently: prefix may be left out but not be null, while
  // max_tokens accepts both. 4294967296 is one past the 32-bit range and, like -1, an invalid
  // value; 1.5 is an invalid type. For arrays, embed accepts just the texts, but analyze needs all
  // three elements.
  const struct {
    const char* command;
    const char* payload;
    const char* message;
  } refused[] = {
      {"embed", R"({"texts":["a"],"prefix":null})", "invalid type: null, expected a string"},
      {"embed", R"({"texts":["a",1]})", "invalid type: integer `1`, expected a string"},
      {"embed", R"([["a"],"q","x"])", "invalid length 3, expected fewer elements in array"},
      {"analyze", R"({"images":[],"prompt":"p","max_tokens":-1})", "invalid value: integer `-1`, expected u32"},
      {"analyze", R"({"images":[],"prompt":"p","max_tokens":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {"analyze", R"({"images":[],"prompt":"p","max_tokens":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"analyze", R"({"images":[]})", "missing field `prompt`"},
      {"analyze", R"([[],"p"])", "invalid length 2, expected struct AnalyzePayload with 3 elements"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.payload);
    EXPECT_EQ(call(row.command, std::string(R"({"payload":)") + row.payload + "}"),
              std::string("invalid args `payload` for command `") + row.command + "`: " + row.message);
  }
}

TEST_F(InferenceRequests, TranscriptionBodyAnswerAndFailures) {
  // Mixes both segment forms: the first is an array without words, the second an object with an
  // unknown "confidence" key and a word given as an array. The reply names no source.
  stand_in.reply("/transcribe",
                 {.body = R"({"text":"Hello world","segments":[["Hello",0,0.5],{"text":"world","start":0.5,"end":1,)"
                          R"("confidence":0.9,"words":[["world",0.5,1]]}],"language":"en"})"});
  const std::string audio = project_file("a b.wav");
  // Opens the argument object with the path and leaves the rest, closing brace included, to the
  // caller. The path goes in unescaped, so it must not contain quotes or backslashes.
  const auto audio_arg = [&audio](std::string_view rest) {
    return R"({"audioPath":")" + audio + "\"" + std::string(rest);
  };
  // Both segments come out as objects with a words list, empty for the first, and whole numbers
  // gain a decimal. The missing source becomes "local".
  EXPECT_EQ(call("transcribe_audio", audio_arg("}")),
            R"({"text":"Hello world","segments":[{"text":"Hello","start":0.0,"end":0.5,"words":[]},)"
            R"({"text":"world","start":0.5,"end":1.0,"words":[{"text":"world","start":0.5,"end":1.0}]}],)"
            R"("language":"en","source":"local"})");
  EXPECT_EQ(stand_in.last_body("/transcribe"),
            R"({"audio_path":")" + audio + R"(","language":"auto","word_timestamps":false})");
  // The server answered the probe: the ready flag is set, nothing started.
  EXPECT_TRUE(ai_clients::models_loaded(state->models_loaded));
  EXPECT_EQ(launches(), 0u);

  (void)call("transcribe_audio", audio_arg(R"(,"language":"","wordTimestamps":true})"));
  // An empty language is passed on as given; only a missing or null one turns into "auto".
  EXPECT_EQ(stand_in.last_body("/transcribe"),
            R"({"audio_path":")" + audio + R"(","language":"","word_timestamps":true})");
  (void)call("transcribe_audio", audio_arg(R"(,"language":null,"wordTimestamps":null})"));
  EXPECT_EQ(stand_in.last_body("/transcribe"),
            R"({"audio_path":")" + audio + R"(","language":"auto","word_timestamps":false})");
  // "x" is not a usable media path either, yet the complaint is about wordTimestamps: all
  // arguments are read before the path is checked.
  EXPECT_EQ(call("transcribe_audio", R"({"audioPath":"x","wordTimestamps":"yes"})"),
            "invalid args `wordTimestamps` for command `transcribe_audio`: invalid type: string \"yes\", expected a "
            "boolean");

  // A null source counts as missing and gives "local", whereas a null language is an error. The
  // array form needs a real list of segments, so the string "[]" is refused, and a word must call
  // its text "text", not "word".
  const struct {
    Scripted reply;
    std::string outcome;
  } rows[] = {
      {{.body = R"({"text":"","segments":[],"language":"de","source":"whisper"})"}, "whisper"},
      {{.body = R"({"text":"","segments":[],"language":"de","source":null})"}, "local"},
      {{.body = R"(["","[]","de",null])"}, "!error decoding response body"},
      {{.body = R"(["",[],"de",null])"}, "local"},
      {{.body = R"({"text":"","segments":[],"language":null})"}, "!error decoding response body"},
      {{.body = R"({"text":"","segments":[{"text":"a","start":0,"end":1,"words":[{"word":"a","start":0,"end":1}]}],)"
                R"("language":"en"})"},
       "!error decoding response body"},
      {{.status = 500, .body = ""}, "!Transcription failed (HTTP 500 Internal Server Error): "},
      {{.status = 599, .body = "?"}, "!Transcription failed (HTTP 599 <unknown status code>): ?"},
      {{.body = R"({"text":"","segments":[],"language":"de"})", .delay = 3s},
       "!Failed to reach inference server: error sending request for url (" + url("/transcribe") + ")"},
      {{.body = R"({"text":"","segments":[],"language":"de"})", .body_stall = 3s},
       "!error reading response body for url (" + url("/transcribe") + ")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reply.body);
    stand_in.reply("/transcribe", row.reply);
    // Calls the client below the command, where the media path is not checked, so "x" is enough
    // here.
    const auto result = transcribe_with_inference_server(local_servers(*state), {"x", std::nullopt, false}, 400ms);
    // Only the source is compared on success, since the full answer was checked above.
    EXPECT_EQ(result ? result->source : "!" + result.error(), row.outcome);
  }
}

// The server reads the file it is given: only media of a project or of the
// agent's folder is handed on, by its resolved path.
TEST_F(InferenceRequests, TranscriptionTakesOnlyProjectAndAgentMedia) {
  stand_in.reply("/transcribe", {.body = R"({"text":"","segments":[],"language":"en"})"});
  const auto agent = process::ensure_agent_temp_dir();
  ASSERT_TRUE(agent.has_value()) << agent.error();
  local_ai::test::touch(*agent / "clip.wav");
  const fs::path outside = dir.path() / "home" / "private.wav";
  // The file really exists, so the refusals below are about where it lies and not about a missing
  // file.
  local_ai::test::touch(outside);
  fs::create_directories(dir.path() / "data/com.zelvane.desktop/projects/p1/media");
  // The link sits inside a project's media folder but leads out of it, so a check on the
  // unresolved path would let it through.
  fs::create_symlink(outside, dir.path() / "data/com.zelvane.desktop/projects/p1/media/link.wav");
  const std::string link = (dir.path() / "data/com.zelvane.desktop/projects/p1/media/link.wav").string();
  // From data/com.zelvane.desktop/projects the three ".." steps lead back to the temporary root,
  // and home/private.wav is the outside file again. The text still begins with the projects
  // folder, which a plain prefix check would accept.
  const std::string dotted = (dir.path() / "data/com.zelvane.desktop/projects/../../../home/private.wav").string();
  const std::string outside_message = "Media path is outside the project media and agent folders: ";
  // An accepted file is sent by its resolved path, which for the agent's folder may differ from
  // the path given. A refusal repeats the path as the caller wrote it.
  const struct {
    std::string path;
    std::string outcome;  // the path sent, or "!" + the refusal
  } rows[] = {
      {project_file("voice.wav"), project_file("voice.wav")},
      {(*agent / "clip.wav").string(), fs::canonical(*agent / "clip.wav").string()},
      {outside.string(), "!" + outside_message + outside.string()},
      {link, "!" + outside_message + link},
      {dotted, "!" + outside_message + dotted},
      {"relative.wav", "!Invalid media path relative.wav: No such file or directory"},
      {"/no/such.wav", "!Invalid media path /no/such.wav: No such file or directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // Counted per row, because accepted rows add requests to the same list.
    const std::size_t before = stand_in.requests("/transcribe").size();
    // Builds the argument as a value and not as text, so the paths need no escaping.
    const auto answer = router.call("transcribe_audio", project_model::JsonValue{{"audioPath", row.path}});
    if (row.outcome.starts_with('!')) {
      EXPECT_EQ("!" + answer.text, row.outcome);
      // A refused path must not reach the server at all, whatever the answer says.
      EXPECT_EQ(stand_in.requests("/transcribe").size(), before);
    } else {
      EXPECT_TRUE(answer.ok()) << answer.text;
      EXPECT_EQ(stand_in.last_body("/transcribe"),
                R"({"audio_path":")" + row.outcome + R"(","language":"auto","word_timestamps":false})");
    }
  }
}

TEST_F(InferenceRequests, AReplyThatNeverEndsIsCutAtItsByteLimit) {
  using Outcome = std::function<std::string()>;
  // Generic, because the four clients return different result types; only whether there is a
  // result, and the error text, matter here.
  const auto text_of = [](const auto& result) { return result ? std::string("(taken)") : result.error(); };
  // The limit of 60 s is generous on purpose: the byte limit should end these reads long before
  // the clock does. Each client reports the cut in the words it uses for a body that breaks off,
  // and the health probe simply has no status.
  const struct {
    const char* path;
    Outcome call;
    std::string message;
  } rows[] = {
      {"/chat",
       [&] {
         return text_of(chat_with_inference_server(local_servers(*state), {"hi", {}, std::nullopt}, 60s));
       },
       "Failed to parse inference response: error reading response body for url (" + url("/chat") + ")"},
      {"/generate-script",
       [&] {
         return text_of(request_script_generation(local_servers(*state), {"t", "calm", "60"}, 60s));
       },
       "error reading response body for url (" + url("/generate-script") + ")"},
      {"/embed",
       [&] {
         return text_of(request_embeddings(local_servers(*state), {{"a", "b"}, "query"}, 60s));
       },
       "error reading response body for url (" + url("/embed") + ")"},
      {"/analyze",
       [&] {
         return text_of(request_image_analysis(local_servers(*state), {{"img"}, "describe", std::nullopt}, 60s));
       },
       "error reading response body for url (" + url("/analyze") + ")"},
      {"/health", [&] { return fetch_health_status(stand_in.port()) ? "(taken)" : "no status"; }, "no status"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // The body opens a JSON string and never closes it, so no complete document can be found
    // however much is read.
    stand_in.reply(row.path, {.body = R"({"response":")" + std::string(64 * 1024, 'a'), .endless = true});
    // Chat echoes its failures to stderr; capturing and dropping them keeps the test output
    // readable.
    testing::internal::CaptureStderr();
    EXPECT_EQ(row.call(), row.message);
    (void)testing::internal::GetCapturedStderr();
  }
}

TEST_F(InferenceRequests, NoProxyEverCarriesARequestOffTheMachine) {
  // A proxy that would answer everything itself.
  net::RawTestServer proxy(
      [](const std::string&) { return net::raw_reply("200 OK", "application/json", R"({"response":"proxy"})"); });
  // Both variables point at the proxy, one lower-case for http and one upper-case for all schemes,
  // so a client that honours either would be caught.
  ScopedEnv http_proxy("http_proxy", proxy.url(""));
  ScopedEnv all_proxy("ALL_PROXY", proxy.url(""));
  // Cleared so that an exemption for local addresses in the surrounding environment cannot make
  // the test pass by itself.
  ScopedEnv no_proxy("NO_PROXY", std::nullopt);
  stand_in.reply("/chat", {.body = R"({"response":"local"})"});
  EXPECT_EQ(chat_with_inference_server(local_servers(*state), {"hi", {}, std::nullopt}).value(), "local");
  // Also rules out a request that tried the proxy first and then fell back to the direct
  // connection.
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace zelvane::desktop
