// The project media store's commands: uploads, listing, reading, removal,
// and the links and traversals that must not lead out of a project.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/media_store/media_index.h"
#include "zelvane/media_store/upload_headers.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using media_store::load_media_manifest;
using media_store::MediaManifest;
using media_store::MediaManifestEntry;
using media_store::RequestHeaders;
using media_store::save_media_manifest;

// Drives the media commands through a CommandRouter over a temporary data home, then checks both
// the answer's text and what lies on disk. JSON commands go through call(); chunked uploads go
// through chunk(), which puts names in headers and the bytes in a raw body. Both paths store files
// under projects/<project id>/media, named by the asset id plus an extension. A whole save also
// records the asset in media-index.json, while an upload in chunks is followed by a finalize call
// that records it. Listing and removal then work from that index, so most tests first save
// something and then look at index and folder together.
constexpr std::string_view kUuid = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";

// The base class sets XDG_DATA_HOME before router_ is constructed, so the router finds the
// temporary folder whether it reads the variable at construction or at a later call.
class MediaStore : public DataHomeTest {
 protected:
  // The layout is spelled out here instead of being asked of the store, so a change to where
  // projects live makes these tests fail.
  fs::path storage() const { return dir_.path() / "com.zelvane.desktop" / "projects"; }
  fs::path media(std::string_view project = "p1") const { return storage() / std::string(project) / "media"; }
  // The payload is parsed in the test, so text that is not valid JSON fails here and never reaches
  // the router.
  CommandAnswer call(std::string_view name, std::string_view payload) { return router_.call(name, parse(payload)); }
  // Counts entries whose name starts with a dot. With the error code a missing folder gives an
  // empty range and therefore 0, so a zero means something only where the folder is known to
  // exist.
  std::size_t temp_siblings(const fs::path& folder) const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) n += e.path().filename().native().starts_with(".");
    return n;
  }

  CommandRouter router_;
};

// The assets are saved as b, a, c with the names B.mp4, a.mp4, A.mp3. Listing ignores letter case
// and gives A.mp3, a.mp4, B.mp4; plain byte order would put B.mp4 before a.mp4.
TEST_F(MediaStore, WholeSaveRegistersAndListsInNameOrder) {
  const auto saved =
      call("save_project_media_file",
           R"({"projectId":"p1","assetId":"b","fileName":"B.mp4","mimeType":"video/mp4","bytes":[1,2,3]})");
  ASSERT_TRUE(saved.ok()) << saved.text;
  // The stem is the asset id b, and B.mp4 supplies only the extension. The answer is a JSON
  // string, hence the quotes around the path.
  EXPECT_EQ(saved.text, "\"" + (media() / "b.mp4").string() + "\"");
  EXPECT_EQ(slurp(media() / "b.mp4"), std::string("\x01\x02\x03", 3));
  // An empty byte list is a valid upload, and an empty mimeType is kept as no type at all: the
  // listing below has no such key for this entry.
  ASSERT_TRUE(
      call("save_project_media_file", R"({"projectId":"p1","assetId":"a","fileName":"a.mp4","mimeType":"","bytes":[]})")
          .ok());
  ASSERT_TRUE(call("save_project_media_file",
                   R"({"projectId":"p1","assetId":"c","fileName":"A.mp3","mimeType":"audio/mpeg","bytes":[9],
                       "metadata":{"id":"x","name":"A.mp3","type":"audio","size":99,"lastModified":5,
                                   "localPath":"/elsewhere","duration":2}})")
                  .ok());
  const auto listed = call("load_project_media_index", R"({"projectId":"p1"})");
  ASSERT_TRUE(listed.ok()) << listed.text;
  const JsonValue entries = parse(listed.text);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["name"], "A.mp3");
  // The save's own facts win over the metadata: id c instead of x, size 1 instead of 99, and the
  // real path instead of /elsewhere. lastModified has no such source, so the given 5 is kept.
  EXPECT_EQ(entries[0]["id"], "c");
  EXPECT_EQ(entries[0]["size"], 1);
  EXPECT_EQ(entries[0]["lastModified"], 5);
  EXPECT_EQ(entries[0]["localPath"], (media() / "c.mp3").string());
  EXPECT_EQ(entries[1]["name"], "a.mp4");
  EXPECT_FALSE(entries[1].contains("mimeType"));
  EXPECT_EQ(entries[2]["name"], "B.mp4");
  EXPECT_EQ(entries[2]["mimeType"], "video/mp4");
  EXPECT_EQ(entries[2]["type"], "video");
  // Finished saves must leave no dot-named file beside the media.
  EXPECT_EQ(temp_siblings(media()), 0u);

  // Metadata in array form must hold all 23 fields: with 22 nothing is written.
  const auto short_meta = call("save_project_media_file",
                               R"({"projectId":"p1","assetId":"d","fileName":"d.mp4","mimeType":"","bytes":[1],
               "metadata":["x","d.mp4","video",1,5,null,null,null,null,null,null,null,null,null,"/x",
                           null,null,null,null,null,null,null]})");
  // Five values, nine nulls, the path and seven nulls make 22. The arguments are refused before
  // the store is touched, so neither a file nor an index entry for d appears.
  EXPECT_EQ(short_meta.text,
            "invalid args `metadata` for command `save_project_media_file`: invalid length 22, expected struct "
            "MediaManifestEntry with 23 elements");
  EXPECT_FALSE(fs::exists(media() / "d.mp4"));
  EXPECT_EQ(load_media_manifest(media()).value().assets.count("d"), 0u);
}

// Chunked uploads: headers name the file, the raw body is the chunk.
class MediaChunks : public MediaStore {
 protected:
  // Both arguments are taken by value and moved into the message, so a test can change one header
  // map and send it again.
  CommandAnswer chunk(std::vector<std::uint8_t> bytes, RequestHeaders headers) {
    return router_.call(CommandMessage{"append_project_media_chunk", RawBody{std::move(bytes)}, std::move(headers)});
  }
  // The project header is spelled in mixed case on purpose: uploads built here work only if header
  // names match regardless of case. A null `first` leaves the first-chunk header out, which makes
  // the chunk a later one.
  static RequestHeaders ids(std::string file_name, const char* first = nullptr) {
    RequestHeaders h{{"X-Zelvane-Project-Id", "p1"}, {"x-zelvane-asset-id", "a1"}, {"x-zelvane-file-name", file_name}};
    if (first != nullptr) h["x-zelvane-first-chunk"] = first;
    return h;
  }
};

TEST_F(MediaChunks, FirstChunkRestartsLaterChunksAppend) {
  // The stem comes from asset id a1 and the extension from clip.MP4 in lower case, so the chunks
  // named clip.MP4 all reach this one file.
  const std::string path = (media() / "a1.mp4").string();
  const std::string answer = "\"" + path + "\"";
  EXPECT_EQ(chunk({'l', 'a'}, ids("clip.MP4")).text, answer);  // a later chunk before any first one
  EXPECT_EQ(slurp(path), "la");
  EXPECT_EQ(chunk({'a', 'b'}, ids("clip.MP4", "1")).text, answer);
  // Only the bare value 1 restarts a file. Were %31 decoded, this chunk would replace "ab"; were
  // the space in " 1" trimmed, only "d" would remain; were "true" accepted, the empty chunk would
  // clear the file. Instead the contents grow to "abcd".
  EXPECT_EQ(chunk({'c'}, ids("clip.MP4", "%31")).text, answer);
  EXPECT_EQ(chunk({'d'}, ids("clip.MP4", " 1")).text, answer);
  EXPECT_EQ(chunk({}, ids("clip.MP4", "true")).text, answer);
  EXPECT_EQ(slurp(path), "abcd");
  EXPECT_EQ(chunk({'x'}, ids("clip.MP4", "1")).text, answer);  // sent twice, the first chunk restarts
  EXPECT_EQ(slurp(path), "x");
  // An empty first chunk still restarts, so the file is cut to nothing but stays in place.
  EXPECT_EQ(chunk({}, ids("clip.MP4", "1")).text, answer);
  EXPECT_EQ(slurp(path), "");

  // Name from the decoded header, extension from the MIME type when the name has none.
  auto h = ids("my%20clip");
  // The slash arrives escaped, so the type must be decoded before it can be matched to the
  // extension mov.
  h["x-zelvane-mime-type"] = "video%2Fquicktime";
  EXPECT_EQ(chunk({'q'}, h).text, "\"" + (media() / "a1.mov").string() + "\"");
  h["x-zelvane-mime-type"] = "video/mp4%";  // a faulty MIME header is no MIME type
  // With no extension in the name and no usable type, the file is stored under the bare id. The
  // same kind of fault in an id header is an error, as the next test shows.
  EXPECT_EQ(chunk({'q'}, h).text, "\"" + (media() / "a1").string() + "\"");
}

// A request without headers is told about the project id, and one with only that is told about the
// asset id, so the first missing header is the one reported.
TEST_F(MediaChunks, HeaderFaultsAreReportedInOrder) {
  struct Row {
    RequestHeaders headers;
    std::string want;
  };
  // Raw values may hold neither control bytes nor bytes beyond ASCII; other characters must come
  // percent-escaped. Ids are judged after decoding: a%2Fb is refused as a/b, so an escape cannot
  // hide a separator, and %C2%85 is refused as the control character U+0085. In the UTF-8 rows %FF
  // can never start a sequence, while %E2%82 is a three-byte sequence cut short; index 1 is the
  // place after the f.
  const Row rows[] = {
      {{}, "Missing x-zelvane-project-id header"},
      {{{"x-zelvane-project-id", "p1"}}, "Missing x-zelvane-asset-id header"},
      {{{"x-zelvane-project-id", "p\x01"}, {"x-zelvane-asset-id", "a"}, {"x-zelvane-file-name", "f"}},
       "Invalid x-zelvane-project-id header: failed to convert header to a str"},
      {{{"x-zelvane-project-id", "p\xc3\xa9"}, {"x-zelvane-asset-id", "a"}, {"x-zelvane-file-name", "f"}},
       "Invalid x-zelvane-project-id header: failed to convert header to a str"},
      {{{"x-zelvane-project-id", "p1"}, {"x-zelvane-asset-id", "a%2"}, {"x-zelvane-file-name", "f"}},
       "Malformed percent escape in header: a%2"},
      {{{"x-zelvane-project-id", "p1"}, {"x-zelvane-asset-id", "a%zz"}, {"x-zelvane-file-name", "f"}},
       "Malformed percent escape in header: a%zz"},
      {{{"x-zelvane-project-id", "p1"}, {"x-zelvane-asset-id", "a"}, {"x-zelvane-file-name", "f%FF"}},
       "Header is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 1"},
      {{{"x-zelvane-project-id", "p1"}, {"x-zelvane-asset-id", "a"}, {"x-zelvane-file-name", "f%E2%82"}},
       "Header is not valid UTF-8: incomplete utf-8 byte sequence from index 1"},
      {{{"x-zelvane-project-id", ".."}, {"x-zelvane-asset-id", "a"}, {"x-zelvane-file-name", "f"}},
       "Invalid project id: .."},
      {{{"x-zelvane-project-id", "p1"}, {"x-zelvane-asset-id", "a%2Fb"}, {"x-zelvane-file-name", "f"}},
       "Invalid asset id: a/b"},
      {{{"x-zelvane-project-id", "p1"}, {"x-zelvane-asset-id", "a%C2%85"}, {"x-zelvane-file-name", "f"}},
       "Invalid asset id: a\xc2\x85"},
  };
  for (const auto& row : rows) {
    // The rows have no names, so the expected message tells which one failed.
    SCOPED_TRACE(row.want);
    const auto answer = chunk({'z'}, row.headers);
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.text, row.want);
  }
  // Looked at once after all rows: a refused chunk must not even create p1's media folder.
  EXPECT_FALSE(fs::exists(media()));

  // The headers are valid here, so the JSON body is the only thing left to refuse.
  const auto json = router_.call(CommandMessage{"append_project_media_chunk", JsonValue::object(), ids("f.mp4", "1")});
  EXPECT_EQ(json.text, "append_project_media_chunk expects a raw binary body");
}

TEST_F(MediaStore, ChunksThenFinalize) {
  // The upload says clip.MOV and the finalize call says clip.mov. Both lead to up.mov, which
  // matters because finalize works out the path again from its own arguments.
  ASSERT_TRUE(router_
                  .call(CommandMessage{"append_project_media_chunk",
                                       RawBody{{7, 7}},
                                       {{"x-zelvane-project-id", "p1"},
                                        {"x-zelvane-asset-id", "up"},
                                        {"x-zelvane-file-name", "clip.MOV"},
                                        {"x-zelvane-first-chunk", "1"}}})
                  .ok());
  const auto done = call("finalize_project_media_file",
                         R"({"projectId":"p1","assetId":"up","fileName":"clip.mov","mimeType":"",
                             "metadata":{"id":"q","name":"Shown","type":"video","size":1,"lastModified":3,
                                         "localPath":"/q","width":640}})");
  ASSERT_TRUE(done.ok()) << done.text;
  const auto manifest = load_media_manifest(media()).value();
  const auto& entry = manifest.assets.at("up");
  EXPECT_EQ(entry.name, "Shown");
  // The size is the two bytes on disk, not the metadata's 1, and the path is likewise the real
  // one. Name and width come from the metadata.
  EXPECT_EQ(entry.size, 2u);
  EXPECT_EQ(entry.width, 640u);
  EXPECT_EQ(entry.local_path, (media() / "up.mov").string());
  // The arguments are accepted without metadata, so the call gets as far as looking for the file.
  // The name x has no extension, and video/mp4 supplies the one in the message.
  const auto missing = call("finalize_project_media_file",
                            R"({"projectId":"p1","assetId":"none","fileName":"x","mimeType":"video/mp4"})");
  // rfind with position 0 tests for a prefix; the reason after the colon is left open.
  EXPECT_EQ(
      missing.text.rfind("No media file was written for asset none at " + (media() / "none.mp4").string() + ": ", 0),
      0u)
      << missing.text;
  const auto bad_meta = call("finalize_project_media_file",
                             R"({"projectId":"p1","assetId":"up","fileName":"clip.mov","mimeType":"",
                                 "metadata":{"id":"q","name":"n","type":"video","size":1,"localPath":"/q"}})");
  EXPECT_EQ(bad_meta.text,
            "invalid args `metadata` for command `finalize_project_media_file`: missing field `lastModified`");
  // Both ids are unusable and the asset id is the one named, so this command checks it before the
  // project id.
  const auto dotdot =
      call("save_project_media_file", R"({"projectId":"../x","assetId":"..","fileName":"a","mimeType":"","bytes":[]})");
  EXPECT_EQ(dotdot.text, "Invalid asset id: ..");
}

TEST_F(MediaStore, RebuildsAnEmptyIndexFromUuidFiles) {
  // A rebuild takes only regular files whose name before the extension is a full UUID. The folder,
  // notes.txt, the id one character short and the id with an extra 0 are passed over, which leaves
  // two entries. Upper and lower case digits both count.
  fs::create_directories(media() / "sub");
  write_file(media() / (std::string(kUuid) + ".MP4"), "12345");
  write_file(media() / "notes.txt", "x");
  write_file(media() / (std::string(kUuid).substr(1) + ".mp4"), "x");
  write_file(media() / (std::string(kUuid) + "0.tar.gz"), "x");
  write_file(media() / "0a1b2c3d-4e5f-6789-abcd-ef0123456780", "xy");
  const auto listed = call("load_project_media_index", R"({"projectId":"p1"})");
  ASSERT_TRUE(listed.ok()) << listed.text;
  const JsonValue entries = parse(listed.text);
  ASSERT_EQ(entries.size(), 2u) << listed.text;
  // "...780" sorts before "...789.mp4".
  EXPECT_EQ(entries[0]["type"], "other");
  // The file has no extension to tell a type by, hence "other"; the size is read from the disk.
  EXPECT_EQ(entries[0]["size"], 2);
  // Letter case must be ignored for this order. The names then first differ in their last digit, 0
  // before 9, while byte order would put the upper-case A first. The id itself keeps its case.
  EXPECT_EQ(entries[1]["id"], "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
  // The file on disk ends in .MP4, but the listed name gets the extension in lower case.
  EXPECT_EQ(entries[1]["name"], std::string(kUuid) + ".mp4");
  EXPECT_EQ(entries[1]["type"], "video");
  EXPECT_EQ(entries[1]["size"], 5);
  EXPECT_FALSE(entries[1].contains("mimeType"));
  // Listing has a side effect here: the rebuilt entries are written to the index.
  EXPECT_TRUE(fs::is_regular_file(media() / "media-index.json"));
  // Once it holds assets the index is authoritative: new files stay unlisted.
  write_file(media() / "1A1B2C3D-4E5F-6789-ABCD-EF0123456789.png", "x");
  EXPECT_EQ(parse(call("load_project_media_index", R"({"projectId":"p1"})").text).size(), 2u);
  // A project with nothing: an empty list, and nothing created.
  EXPECT_EQ(call("load_project_media_index", R"({"projectId":"p2"})").text, "[]");
  EXPECT_FALSE(fs::exists(storage() / "p2"));
}

TEST_F(MediaStore, DamagedIndexFailsAndStaysAsItWas) {
  // This is valid JSON but no valid manifest. It must count as damaged and not as empty, since an
  // empty index would be rebuilt and written over.
  write_file(media() / "media-index.json", R"({"version":1})");
  const auto listed = call("load_project_media_index", R"({"projectId":"p1"})");
  EXPECT_EQ(listed.text,
            "Failed to parse media manifest " + (media() / "media-index.json").string() + ": missing field `assets`");
  const auto saved = call("save_project_media_file",
                          R"({"projectId":"p1","assetId":"a","fileName":"a.png","mimeType":"","bytes":[1]})");
  // Saving has to read the index before it can add an entry, so it fails too and leaves the
  // damaged text for repair.
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(slurp(media() / "media-index.json"), R"({"version":1})");
}

TEST_F(MediaStore, ReadAndRemove) {
  ASSERT_TRUE(call("save_project_media_file",
                   R"({"projectId":"p1","assetId":"a","fileName":"a.mp4","mimeType":"","bytes":[65,66]})")
                  .ok());
  // Removal matches files by asset id, with or without an extension, so this file must go as well.
  // Matching respects case, so A.mp4 must stay; the test needs a file system that tells a.mp4 from
  // A.mp4.
  write_file(media() / "a", "leftover");
  write_file(media() / "A.mp4", "other case");
  const std::string path = (media() / "a.mp4").string();
  const auto read = call("read_project_media_file", R"({"path":")" + path + R"("})");
  // A file's contents come back as raw bytes, not as JSON text.
  ASSERT_EQ(read.kind, AnswerKind::bytes);
  EXPECT_EQ(read.bytes, (std::vector<std::uint8_t>{65, 66}));
  // The media folder lies inside project storage but is no file, so it counts as not found.
  // /etc/hostname is refused for where it lies.
  EXPECT_EQ(call("read_project_media_file", R"({"path":")" + media().string() + R"("})").text,
            "Media file not found: " + media().string());
  EXPECT_EQ(call("read_project_media_file", R"({"path":"/etc/hostname"})").text,
            "Media path escapes project storage: /etc/hostname");

  ASSERT_EQ(call("remove_project_media_asset", R"({"projectId":"p1","assetId":"a"})").text, "null");
  EXPECT_FALSE(fs::exists(media() / "a.mp4"));
  EXPECT_FALSE(fs::exists(media() / "a"));
  EXPECT_TRUE(fs::exists(media() / "A.mp4"));
  EXPECT_TRUE(load_media_manifest(media()).value().assets.empty());
  // No media folder: removal writes an empty version-1 index.
  ASSERT_EQ(call("remove_project_media_asset", R"({"projectId":"p3","assetId":"z"})").text, "null");
  // Compared byte for byte: two-space indent and no newline at the end.
  EXPECT_EQ(slurp(media("p3") / "media-index.json"), "{\n  \"version\": 1,\n  \"assets\": {}\n}");
}

TEST_F(MediaStore, RemovalDeletesOnlyThisProjectsFiles) {
  write_file(media("p2") / "keep.mp4", "other project");
  MediaManifest manifest;
  MediaManifestEntry e;
  e.id = "a";
  e.name = "a";
  e.type = "video";
  // As text this path begins with p1's own media folder, and only resolving the two ".." steps
  // shows that it ends in p2. A plain prefix comparison would let the removal delete the other
  // project's file.
  e.local_path = (media() / ".." / ".." / "p2" / "media" / "keep.mp4").string();
  manifest.assets.emplace("a", e);
  ASSERT_TRUE(save_media_manifest(media(), manifest));
  // A path that leads elsewhere does not make removal fail: the entry is dropped and the file is
  // left alone.
  ASSERT_EQ(call("remove_project_media_asset", R"({"projectId":"p1","assetId":"a"})").text, "null");
  EXPECT_TRUE(fs::exists(media("p2") / "keep.mp4"));
  EXPECT_TRUE(load_media_manifest(media()).value().assets.empty());
}

TEST_F(MediaStore, LinksNeverLeadWritesOutOfTheProject) {
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  // p1 must exist first, because creating the link makes no parent folders.
  fs::create_directories(storage() / "p1");
  fs::create_directory_symlink(outside, media());
  const auto saved = call("save_project_media_file",
                          R"({"projectId":"p1","assetId":"a","fileName":"a.png","mimeType":"","bytes":[1]})");
  // The media folder itself is the link, so the save is refused before any file is written through
  // it.
  EXPECT_EQ(saved.text, "Media path escapes project storage: " + media().string());
  EXPECT_TRUE(fs::is_empty(outside));

  // A stored name that is a link: the write fails, the target keeps its bytes.
  fs::create_directories(media("p2"));
  write_file(outside / "victim", "keep");
  // This time the folder is real and only the last name is a link, so checking the folder is not
  // enough and the write itself must refuse to follow it.
  fs::create_symlink(outside / "victim", media("p2") / "a.png");
  const auto through_link = call("save_project_media_file",
                                 R"({"projectId":"p2","assetId":"a","fileName":"a.png","mimeType":"","bytes":[1]})");
  EXPECT_EQ(through_link.text.rfind("Failed to write media file " + (media("p2") / "a.png").string() + ": ", 0), 0u)
      << through_link.text;
  // Without a first-chunk header this is an append, which would add to the link's target. It fails
  // when the file is opened, hence a different message from the whole save.
  const auto chunk = router_.call(
      CommandMessage{"append_project_media_chunk",
                     RawBody{{1}},
                     {{"x-zelvane-project-id", "p2"}, {"x-zelvane-asset-id", "a"}, {"x-zelvane-file-name", "a.png"}}});
  EXPECT_EQ(chunk.text.rfind("Failed to open media file ", 0), 0u) << chunk.text;
  EXPECT_EQ(slurp(outside / "victim"), "keep");
}

}  // namespace
}  // namespace zelvane::desktop
