// The queued jobs of the dispatcher: stock media, music search, voice cloning
// and the workflow executor, with their parameters and messages.
#include "zelvane/agent_dispatch/queued_jobs.h"
#include "dispatch_case.h"

namespace zelvane::agent_dispatch {
namespace {

using testing::Case;

TEST(QueuedJobs, StockActions) {
  const Case cases[] = {
      {"search_stock_photo", R"x({"prompt": "sea"})x",
       R"x({"ok":true,"code":"async_queued","message":"search_stock_photo queued (search: sea)","planned":{"kind":"stockMediaJob","action_type":"search_stock_photo","params":{"mediaType":"photo","prompt":"sea","query":"sea"}}})x"},
      {"search_stock_video", R"x({"mediaType": "photo", "query": 5})x",
       R"x({"ok":true,"code":"async_queued","message":"search_stock_video queued (search: stock)","planned":{"kind":"stockMediaJob","action_type":"search_stock_video","params":{"mediaType":"photo","query":5}}})x"},
      {"search_stock_audio", "{}",
       R"x({"ok":true,"code":"async_queued","message":"search_stock_audio queued (search: stock)","planned":{"kind":"stockMediaJob","action_type":"search_stock_audio","params":{"mediaType":"audio","query":"stock"}}})x"},
      {"fetch_media", R"x({"query": ""})x",
       R"x({"ok":true,"code":"async_queued","message":"fetch_media queued (search: stock)","planned":{"kind":"stockMediaJob","action_type":"fetch_media","params":{"mediaType":"video","query":""}}})x"},
      {"insert_stock_media", R"x({"mediaId": "m1"})x",
       R"x({"ok":true,"code":"ok","planned":{"kind":"stockMediaJob","action_type":"insert_stock_media","params":{"mediaId":"m1"}}})x"},
      {"replace_stock_media", "{}",
       R"x({"ok":true,"code":"async_queued","message":"replace_stock_media queued for stock workflow","planned":{"kind":"stockMediaJob","action_type":"replace_stock_media","params":{}}})x"},
      {"insert_stock_media", R"x({"mediaId": 3})x",
       R"x({"ok":false,"code":"missing_params","message":"insert_stock_media requires mediaId"})x"},
  };
  testing::expect_answers(testing::command_context(), cases);
  const Case selected[] = {
      {"insert_stock_media", "{}",
       R"x({"ok":true,"code":"ok","planned":{"kind":"stockMediaJob","action_type":"insert_stock_media","params":{"elementId":"sel"}}})x"},
      {"replace_stock_media", R"x({"elementIds": ["e7"]})x",
       R"x({"ok":true,"code":"async_queued","message":"replace_stock_media queued for stock workflow","planned":{"kind":"stockMediaJob","action_type":"replace_stock_media","params":{"elementId":"e7","elementIds":["e7"]}}})x"},
  };
  testing::expect_answers(testing::command_context(0, "sel"), selected);
}

TEST(QueuedJobs, SearchMusicLimitQueryAndMood) {
  // Parameters in byte order: clientCapability, [count], limit, [q], query.
  auto music = [](std::string_view count, std::string_view q, std::string_view query, std::string_view limit) {
    return std::string(R"x({"ok":true,"code":"async_queued","message":"search_music queued (search: )x") +
           std::string(query) +
           R"x()","planned":{"kind":"generativeJob","job_type":"search_music","params":{"clientCapability":"music_search",)x" +
           std::string(count) + R"x("limit":)x" + std::string(limit) + "," + std::string(q) + R"x("query":")x" +
           std::string(query) + R"x("}}})x";
  };
  const std::string cases[][2] = {
      {"{}", music("", "", "ambient", "5")},
      {R"x({"limit": "12"})x", music("", "", "ambient", "12")},
      {R"x({"limit": "+12"})x", music("", "", "ambient", "12")},
      {R"x({"limit": "++12"})x", music("", "", "ambient", "5")},
      {R"x({"limit": " 12"})x", music("", "", "ambient", "5")},
      {R"x({"limit": "4294967296"})x", music("", "", "ambient", "5")},
      {R"x({"limit": "4294967295"})x", music("", "", "ambient", "4294967295")},
      {R"x({"limit": -3, "count": 8})x", music(R"x("count":8,)x", "", "ambient", "5")},
      {R"x({"limit": 2.5})x", music("", "", "ambient", "5")},
      {R"x({"limit": null, "count": 8})x", music(R"x("count":8,)x", "", "ambient", "5")},
      {R"x({"count": 8})x", music(R"x("count":8,)x", "", "ambient", "8")},
      {R"x({"limit": 4294967296})x", music("", "", "ambient", "4294967295")},
      {R"x({"limit": 18446744073709551615})x", music("", "", "ambient", "4294967295")},
      {R"x({"q": "lofi"})x", music("", R"x("q":"lofi",)x", "lofi", "5")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(testing::answer("search_music", c[0], testing::command_context()), c[1]);
  }
  EXPECT_EQ(
      testing::answer("search_music", R"x({"query": "rain", "mood": "calm"})x", testing::command_context()),
      R"x({"ok":true,"code":"async_queued","message":"search_music queued (search: rain, mood: calm)","planned":{"kind":"generativeJob","job_type":"search_music","params":{"clientCapability":"music_search","limit":5,"mood":"calm","query":"rain"}}})x");
}

TEST(QueuedJobs, CloneVoiceGrantsConsentOnlyOnTrue) {
  const Case cases[] = {
      {"clone_voice", R"x({"sampleUrl": "https://a/s.wav"})x",
       R"x({"ok":true,"code":"async_queued","message":"clone_voice queued for workflow executor","planned":{"kind":"generativeJob","job_type":"clone_voice","params":{"clientCapability":"tts","consent":false,"init_audio_url":"https://a/s.wav","sampleUrl":"https://a/s.wav","sample_url":"https://a/s.wav","title":"Cloned Voice"}}})x"},
      {"clone_voice", R"x({"consent": "yes", "title": "Mine"})x",
       R"x({"ok":true,"code":"async_queued","message":"clone_voice queued for workflow executor","planned":{"kind":"generativeJob","job_type":"clone_voice","params":{"clientCapability":"tts","consent":false,"title":"Mine"}}})x"},
      {"clone_voice", R"x({"consent": 1})x",
       R"x({"ok":true,"code":"async_queued","message":"clone_voice queued for workflow executor","planned":{"kind":"generativeJob","job_type":"clone_voice","params":{"clientCapability":"tts","consent":false,"title":"Cloned Voice"}}})x"},
      {"clone_voice", R"x({"consent": false})x",
       R"x({"ok":true,"code":"async_queued","message":"clone_voice queued for workflow executor","planned":{"kind":"generativeJob","job_type":"clone_voice","params":{"clientCapability":"tts","consent":false,"title":"Cloned Voice"}}})x"},
      {"clone_voice", R"x({"consent": true, "initAudioUrl": "", "sample_url": "s"})x",
       R"x({"ok":true,"code":"async_queued","message":"clone_voice queued for workflow executor","planned":{"kind":"generativeJob","job_type":"clone_voice","params":{"clientCapability":"tts","consent":true,"initAudioUrl":"","init_audio_url":"s","sample_url":"s","title":"Cloned Voice"}}})x"},
  };
  testing::expect_answers(testing::command_context(), cases);
}

TEST(QueuedJobs, WorkflowExecutorNamesCarryTheirCapability) {
  ASSERT_EQ(workflow_executor_names().size(), 53u);
  const std::pair<std::string_view, std::string_view> capabilities[] = {{"generate_image", "t2i"},
                                                                        {"generate_video", "t2v"},
                                                                        {"generate_audio", "tts"},
                                                                        {"generate_tts", "tts"},
                                                                        {"add_text_to_speech", "tts"},
                                                                        {"generate_music", "text_to_music"},
                                                                        {"detect_nudity", "detect_nudity"},
                                                                        {"multimodal_search", "multimodal_search"},
                                                                        {"ffmpeg", "ffmpeg"},
                                                                        {"auto_beat_sync", "auto_beat_sync"}};
  for (const auto& [name, capability] : capabilities) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(testing::answer(name, R"x({"clientCapability": "web", "x": [1]})x", testing::command_context()),
              std::string(R"x({"ok":true,"code":"async_queued","message":")x") + std::string(name) +
                  R"x( queued for workflow executor","planned":{"kind":"generativeJob","job_type":")x" +
                  std::string(name) + R"x(","params":{"clientCapability":")x" + std::string(capability) +
                  R"x(","x":[1]}}})x");
  }
  // Every executor name is queued before any family sees it.
  for (std::string_view name : workflow_executor_names()) {
    SCOPED_TRACE(std::string(name));
    const auto result = dispatch_agent_action(name, {}, testing::command_context());
    EXPECT_EQ(result.code, DispatchCode::AsyncQueued);
    ASSERT_TRUE(result.planned.has_value());
    EXPECT_EQ(result.planned->kind_word(), "generativeJob");
  }
}

}  // namespace
}  // namespace zelvane::agent_dispatch
