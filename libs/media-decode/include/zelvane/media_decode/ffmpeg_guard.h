#pragma once
// The guard over ffmpeg command lines that the assistant composes: which
// commands may run, and which words ffmpeg receives. Pure functions over
// texts and the file system's current state; nothing here starts a process.
//
// Vocabulary
//   word           one argument of the command, split by shell-like quoting
//                  (split_command_words); no expansion, no shell.
//   allowed roots  the folders ffmpeg may open paths under: the agent temp
//                  folder and the application data folder, each in canonical
//                  form when it exists (ffmpeg_allowed_roots).
//   judgement      check_ffmpeg_arg_path on one text: relative names pass;
//                  absolute paths must resolve under a root; protocols other
//                  than file: and pipe: are refused.
//   filtergraph    the word after a filter option (is_filter_option); the
//                  values of the path-opening filters amovie, movie,
//                  subtitles and ass in it are judged (scan_filtergraph_paths).
//   option values  every word is also cut at unquoted , ; : [ ] and the text
//                  after each "=" of a piece is judged (check_word_values), so
//                  file-opening options of any filter or lavfi source are seen.
//                  A piece without "=" is not judged on its own.
//   tee outputs    with a word "tee" or a value "=tee" in the command (the
//                  tee muxer, chosen by -f or behind another muxer, as with
//                  -fifo_format tee), each word that is not a filtergraph is
//                  also read as tee's output list: names cut at unquoted "|",
//                  each after an optional "[options]" block, and each name is
//                  judged like a word (check_tee_outputs), so
//                  "[f=mp4]/elsewhere/x.mp4" cannot reach outside the roots.
//   quoting levels ffmpeg unquotes a text once per parser it passes through
//                  (a filtergraph, a filter's options, a lavfi graph inside a
//                  movie source...): single quotes toggle and are dropped, a
//                  backslash outside quotes takes the next character, and
//                  white space around a value is dropped. check_unquoted_paths
//                  looks at the text after every number of levels, and at the
//                  text with every quote and backslash removed, for a place
//                  where a path could begin: a "/" at the start or after white
//                  space, = : , ; | { or a quote or backslash (a "/" alone, or
//                  before white space, names no file), or a ".." component.
//                  Each such path is judged up to every place it could end, so
//                  a value given by position (subtitles' fontsdir in
//                  "subtitles=s.srt:640x480:/fonts") or after a space
//                  ("movie= /x.png") is seen as well.
//   option files   files whose text ffmpeg reads as further words, each read
//                  whole from the working directory (a relative name) and
//                  refused when it cannot be read or is larger than 4 MiB: the
//                  file after -filter_script or -filter_complex_script (any
//                  stream specifier) is scanned as a filtergraph; each line of
//                  the file after -fpre (comments too), and of the file after
//                  -hls_key_info_file (or given as hls_key_info_file=), is
//                  judged like a word; so is the file of a sendcmd or asendcmd
//                  filter (f=, filename=). Lines end at a line feed, a carriage
//                  return or a NUL byte, as for ffmpeg's line readers.
//   input lists    files that make ffmpeg open the names they hold: HLS
//                  playlists (text beginning with "#EXTM3U"), concat lists
//                  (beginning with "ffconcat version", the input after
//                  "-f concat", or a name in a text that sets f=concat or
//                  format_name=concat). Every name ffmpeg could open, in a word,
//                  a value, an option file or a list, is looked at when it is
//                  an existing file that resolves inside a root; each name a
//                  list holds (its lines and the URI= of its tags; the "file"
//                  lines of a concat list) must pass like a word and is looked
//                  at in turn, relative to the list's folder, and the list's
//                  whole text passes check_unquoted_paths. XML manifests (DASH,
//                  IMF: a document that holds MPD, CompositionPlaylist or
//                  AssetMap) are refused: their names follow XML rules the
//                  guard does not read. A file is read as XML the way libxml2
//                  reads it: UTF-8, UTF-16 or UTF-32 in either byte order (by
//                  the byte order mark or by the first bytes' zeros), with "<"
//                  first after white space; EBCDIC ("<?xm" in it), and a
//                  declaration naming an encoding other than UTF-8, ASCII,
//                  ISO-8859-N or windows-125N (or, in a wide encoding, the
//                  wide one), could hide the element names and are refused
//                  as manifests. Concat lists keep
//                  ffmpeg's safe mode (see refused words), which confines their
//                  own names to the list's folder.
//   refused words  -protocol_whitelist anywhere; -safe unless followed by "1",
//                  and safe= with any value but 1 in any text (the concat
//                  demuxer's safe mode keeps its names inside the list's
//                  folder); likewise -enable_drefs and -use_absolute_path
//                  unless "0" (with them the mov demuxer opens the files a mov
//                  file refers to, by "../" or absolute); -pre (any stream
//                  specifier), -vpre, -apre and -spre (they read preset files
//                  from fixed folders, the home folder's among them);
//                  -dump_attachment followed by an empty name (the name would
//                  come from inside the input); the filters that load code or
//                  listen for commands: ladspa, lv2, frei0r, frei0r_src, zmq
//                  and azmq; the formats of capture and playback devices
//                  (x11grab, kmsgrab, fbdev, v4l2, pulse, alsa, jack, oss,
//                  openal, sdl and the like, in any case) after -f,
//                  -fifo_format or -segment_format or as the value of f=,
//                  format_name=, fifo_format= or segment_format= in a text,
//                  for their input name is no path (":0", "default"); and,
//                  when -pattern_type is followed by anything
//                  but sequence, none, 2 or 3 (or a text sets pattern_type= so),
//                  a word whose glob could reach elsewhere: one with "{", "}"
//                  or "\", or with a component that begins with "." and holds
//                  "*", "?" or "[".
//
// guard_ffmpeg_command runs every check in order and answers the words to
// hand to the located ffmpeg, or the first refusal; a caller starts nothing
// before it has the words. Stateless and thread-safe.
//
// Paths: "/" begins an absolute path; both "/" and "\" separate components
// for the ".." test. There are no drive letters. Only the first PATH_MAX bytes
// of a text are judged as a path: no longer path can be opened.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::media_decode {

using AllowedRoots = std::vector<std::filesystem::path>;

// agent_temp first, then app_data when there is one; each replaced by its
// canonical form when canonicalisation succeeds, else kept as given.
[[nodiscard]] AllowedRoots ffmpeg_allowed_roots(const std::filesystem::path& agent_temp,
                                                const std::optional<std::filesystem::path>& app_data);

// POSIX-shell quoting without expansion: '...' literal; "..." with \$ \` \" \\ and
// backslash-newline; outside quotes a backslash takes the next character;
// "#" at a word start comments to the line's end. Space, tab and line feed
// separate words (carriage return does not). Fails on an open quote or a
// trailing lone backslash. An empty quoted word counts as a word.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> split_command_words(std::string_view text);

// "-vf", "-af", "-lavfi", "-filter", "-filter_complex", or any word that begins
// with "-filter:" (-filter:v, -filter:a:0). Exact and case-sensitive.
[[nodiscard]] bool is_filter_option(std::string_view word) noexcept;

// Judges one argument, filter segment or working directory:
//   "concat:..."              -> "ffmpeg concat: protocol is not allowed"
//   "file:P"                  -> P is judged below (messages quote the whole text)
//   other "scheme:", "subfile," -> "ffmpeg protocol is not allowed: " + text
//   a ".." component          -> "ffmpeg path escapes the allowed directories: " + text
//   relative                  -> accepted
//   absolute                  -> its longest existing leading part is
//                                canonicalised and must lie under a root, else
//                                the escape message; "Invalid ffmpeg path: " +
//                                text when no leading part resolves.
// A scheme is an ASCII letter, then one or more letters, digits, "+", "-" or
// ".", then ":". An accepted text is never rewritten.
[[nodiscard]] std::expected<void, std::string> check_ffmpeg_arg_path(std::string_view text, const AllowedRoots& roots);

// Judges the value segments of amovie=, movie=, subtitles= and ass= in a
// filtergraph word; a refusal reads "ffmpeg filtergraph opens a path outside
// the allowed directories: " + the segment (or the part after its "=").
[[nodiscard]] std::expected<void, std::string> scan_filtergraph_paths(std::string_view word, const AllowedRoots& roots);

// Cuts the word into pieces at unquoted , ; : [ ] (single quotes toggle and
// are dropped, a backslash takes the next character) and judges the text after
// each "=" of each piece; a refusal gives the filtergraph message + that text.
[[nodiscard]] std::expected<void, std::string> check_word_values(std::string_view word, const AllowedRoots& roots);

// Judges each output name of a tee output list (see tee outputs above); the
// refusal is check_ffmpeg_arg_path's for that name.
[[nodiscard]] std::expected<void, std::string> check_tee_outputs(std::string_view word, const AllowedRoots& roots);

// Judges every place where a path could begin in `text` once ffmpeg has taken
// any number of its quoting levels off (see quoting levels above): each path
// up to every place it could end, and every ".." component; a refusal gives
// the filtergraph message + the path (or the ".." piece) at that level.
[[nodiscard]] std::expected<void, std::string> check_unquoted_paths(std::string_view text, const AllowedRoots& roots);

// What a guarded command runs with once every check has passed.
struct GuardedCommand {
  std::vector<std::string> args;           // ffmpeg's arguments, without the program word
  std::filesystem::path working_dir;       // where ffmpeg runs
  bool working_dir_is_agent_temp = false;  // then the caller creates it just before the start
};

// Trims Unicode white space; refuses "FFmpeg command is empty", "Only ffmpeg
// commands are supported" (the text must begin with "ffmpeg"), "Failed to
// parse ffmpeg command (unbalanced quotes?)"; then, for each word after the
// first, in order: "ffmpeg -protocol_whitelist is not allowed", the
// filtergraph scan when the previous word was a filter option,
// check_word_values, check_tee_outputs (with tee in the command, not on a
// filtergraph), check_ffmpeg_arg_path, the refused words below,
// check_unquoted_paths and the refused filters. A relative working_dir is
// joined to agent_temp and judged; an absent or empty one means agent_temp.
// Last, the option files and input lists, from the working directory.
//
// The refusals added to those of the functions above:
//   "ffmpeg -safe is not allowed" (-enable_drefs, -use_absolute_path alike)
//   "ffmpeg -vpre is not allowed" (-pre, -apre, -spre alike)
//   "ffmpeg -dump_attachment without a file name is not allowed"
//   "ffmpeg filter is not allowed: " + the filter
//   "ffmpeg device is not allowed: " + the device format in its own spelling
//   "ffmpeg path escapes the allowed directories: " + a glob that could
//       match elsewhere
//   "ffmpeg option file cannot be read: " + the name as written
//   "ffmpeg input list names a path outside the allowed directories: " + the
//       name as the list holds it
//   "ffmpeg input list is not allowed: " + the name (an XML manifest, or a
//       list nested deeper than eight lists)
//   "ffmpeg input list cannot be read: " + the name (larger than 4 MiB)
// A word of an option file gives the refusal the same word would give in the
// command.
[[nodiscard]] std::expected<GuardedCommand, std::string> guard_ffmpeg_command(
    std::string_view command, const std::optional<std::string>& working_dir, const std::filesystem::path& agent_temp,
    const AllowedRoots& roots);

}  // namespace zelvane::media_decode
