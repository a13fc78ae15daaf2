/*
 * Checks decoding, downmixing, envelopes and multicam offsets against signals whose results can be
 * worked out by hand. The tests write their own sound files into a temporary folder that lasts as
 * long as the test, then read them back through the public functions. Cases that need ffmpeg are
 * skipped where it cannot be run, while the WAV and FLAC cases need no outside tool.
 */
#include <sndfile.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zelvane/media_io/media_io.h"

namespace zelvane::media_io {
namespace {

namespace fs = std::filesystem;

// Owns one folder for the length of a test. The process id separates test programs running at
// once, and the counter separates folders within one program.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("zelvane-media-io-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A folder left by an earlier process with the same id would otherwise bring its old files
    // into this test.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw, which matters in a destructor: a failed
    // clean-up is ignored instead of ending the program.
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Writes interleaved float samples with libsndfile in the given format.
void write_sound(const std::string& path, int format, int rate, int channels, const std::vector<float>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed assertion leaves only this helper, so the calling test goes on and fails again when
  // it reads the file.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // The count is in frames, not values: 4410 stereo values are 2205 frames.
  sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
  sf_close(f);
}

bool have_ffmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

TEST(DownmixToMono, AveragesWholeFramesAndDropsAPartialOne) {
  const std::vector<float> stereo{1.0f, 0.0f, 0.5f, -0.5f, 0.25f};
  // The frames give (1 + 0) / 2 = 0.5 and (0.5 - 0.5) / 2 = 0; the fifth value has no partner and
  // is dropped.
  EXPECT_EQ(downmix_to_mono(stereo, 2), (std::vector<float>{0.5f, 0.0f}));
  const std::vector<float> three{0.3f, 0.3f, 0.3f, 1.0f, 1.0f, 1.0f};
  const auto mono = downmix_to_mono(three, 3);
  ASSERT_EQ(mono.size(), 2u);
  EXPECT_FLOAT_EQ(mono[1], 1.0f);
  EXPECT_EQ(downmix_to_mono(stereo, 1).size(), stereo.size());
  // -0.0 start: an all-negative-zero frame stays negative zero.
  const auto zero = downmix_to_mono(std::vector<float>{-0.0f, -0.0f}, 2);
  EXPECT_TRUE(std::signbit(zero[0]));
}

TEST(DecodeAudioFile, ReadsWavAndFlacByContent) {
  TempDir dir;
  std::vector<float> stereo;
  // Different values left and right show that both channels are averaged: taking one alone would
  // give 1 or 0, not 0.5.
  for (int i = 0; i < 2205; ++i) stereo.insert(stereo.end(), {1.0f, 0.0f});
  struct Case {
    std::string name;
    int format;
  };
  // The FLAC file is named .wav: content decides, not the name.
  const Case cases[] = {{"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                        {"flac-named.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    write_sound(path, c.format, 22050, 2, stereo);
    auto audio = decode_audio_file(path);
    ASSERT_TRUE(audio) << audio.error();
    EXPECT_EQ(audio->sample_rate, 22050.0);
    ASSERT_EQ(audio->samples.size(), 2205u);
    EXPECT_NEAR(audio->duration_seconds, 0.1, 1e-12);
    // The tolerance leaves room for integer formats, where one 16-bit step is about 3e-5.
    for (float s : audio->samples) ASSERT_NEAR(s, 0.5f, 1e-4f);
  }
}

TEST(DecodeAudioFile, StopsAtTheLimit) {
  TempDir dir;
  const std::string path = dir.file("long.wav");
  write_sound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, std::vector<float>(8000 * 3, 0.25f));
  DecodeOptions options;
  options.max_seconds = 1.0;
  auto audio = decode_audio_file(path, options);
  ASSERT_TRUE(audio) << audio.error();
  // The file holds 24000 samples, and one second at 8000 Hz keeps exactly 8000 of them.
  EXPECT_EQ(audio->samples.size(), 8000u);
}

TEST(DecodeAudioFile, Messages) {
  TempDir dir;
  const std::string missing = dir.file("missing.wav");
  // A folder can be opened read-only, so this case depends on the decoder's own directory check
  // rather than on a failing open.
  const std::string folder = dir.file("folder.wav");
  fs::create_directories(folder);
  const std::string text = dir.file("notes.wav");
  std::ofstream(text) << "just some text, not audio\n";
  const std::string hidden = dir.file(".wav");
  std::ofstream(hidden) << "neither";

  EXPECT_EQ(decode_audio_file(missing).error(), "open " + missing + ": No such file or directory");
  EXPECT_EQ(decode_audio_file(folder).error(), "open " + folder + ": Is a directory");
  // The two cases above fail before any tool is started, so they are checked even without ffmpeg.
  // Those below get their cause from ffprobe.
  if (!have_ffmpeg()) GTEST_SKIP() << "ffprobe not installed";
  for (const std::string& p : {text, hidden}) {
    const auto got = decode_audio_file(p);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("probe " + p + ": ")) << got.error();
    // The wording of the cause belongs to ffprobe, so the test asks only that some text follows
    // the prefix.
    EXPECT_GT(got.error().size(), ("probe " + p + ": ").size()) << "the cause is missing";
  }
}

TEST(DecodeAudioFile, OtherContainersThroughFfmpeg) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  TempDir dir;
  const std::string mp4 = dir.file("tone.mp4");
  // Two channels make the probed channel count matter: reading the stereo stream as mono would
  // double the duration.
  ASSERT_EQ(run("ffmpeg -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a aac " + mp4), 0);
  auto audio = decode_audio_file(mp4);
  ASSERT_TRUE(audio) << audio.error();
  EXPECT_EQ(audio->sample_rate, 48000.0);
  // AAC works in frames of 1024 samples, about 21 ms at 48 kHz, so the decoded length may differ a
  // little from one second.
  EXPECT_NEAR(audio->duration_seconds, 1.0, 0.05);
  float peak = 0;
  for (float s : audio->samples) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.05f);

  // A name that starts with "-" or looks like a protocol is still a file.
  const std::string odd = dir.file("-http:tone.mp4");
  fs::copy_file(mp4, odd);
  EXPECT_TRUE(decode_audio_file(odd)) << decode_audio_file(odd).error();

  const std::string video = dir.file("video.mp4");
  ASSERT_EQ(run("ffmpeg -y -f lavfi -i color=c=red:s=32x32:d=0.2 -c:v mpeg4 " + video), 0);
  // ffprobe succeeds here but lists no audio streams, which has its own message instead of a probe
  // failure.
  EXPECT_EQ(decode_audio_file(video).error(), "no audio track in " + video);
}

TEST(DecodeAudioFile, FfmpegFailingMidStreamGivesItsLastLine) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  TempDir dir;
  const std::string mp4 = dir.file("tone.m4a");
  ASSERT_EQ(run("ffmpeg -y -f lavfi -i sine=duration=0.2 -c:a aac " + mp4), 0);
  const std::string fake = dir.file("ffmpeg");
  std::ofstream(fake) << "#!/bin/sh\necho 'first line' >&2\necho 'Error while decoding stream #0:0' >&2\nexit 1\n";
  fs::permissions(fake, fs::perms::owner_all);
  ::setenv("FFMPEG_PATH", fake.c_str(), 1);
  // The variable is set after the real ffmpeg has made the file and cleared before the check, so
  // later tests find the real tool again. ffprobe is not replaced, so the probe succeeds and the
  // failure comes from decoding.
  const auto got = decode_audio_file(mp4);
  ::unsetenv("FFMPEG_PATH");
  EXPECT_EQ(got.error(), "decode " + mp4 + ": Error while decoding stream #0:0");
}

TEST(WaveformPeaks, LoudestWindowOfEachRange) {
  std::vector<float> s(44100, 0.5f);
  std::vector<float> burst(44100, 0.0f);
  // The burst fills exactly the second 882-sample window. Its mean square is 1 although its plain
  // mean is 0, and a window that straddled its edge would come out lower.
  for (int i = 882; i < 2 * 882; ++i) burst[i] = (i % 2) ? 1.0f : -1.0f;
  const SampleRange whole[] = {{0, 44100}};
  EXPECT_FLOAT_EQ(waveform_peaks(s, 44100, whole)[0], 0.5f);
  EXPECT_FLOAT_EQ(waveform_peaks(burst, 44100, whole)[0], 1.0f);
  // An empty range, a reversed one, and one cut from 90000 to 44100, which leaves 100 samples.
  const SampleRange edges[] = {{5, 5}, {9, 3}, {44000, 90000}};
  EXPECT_EQ(waveform_peaks(s, 44100, edges), (std::vector<float>{0.0f, 0.0f, 0.5f}));
  // Rate 0 still uses windows of one sample.
  const SampleRange one[] = {{0, 4}};
  EXPECT_FLOAT_EQ(waveform_peaks(std::vector<float>{0, 0, 0.75f, 0}, 0, one)[0], 0.75f);
}

TEST(RmsEnvelope, BucketsAndCounts) {
  const std::vector<float> s{0.5f, 0.5f, 0.5f};
  const Envelope zero = rms_envelope(s, 100, 0);
  EXPECT_EQ(zero.bucket_count, 1u);
  EXPECT_EQ(zero.peaks, std::vector<float>{0.5f});
  const Envelope many = rms_envelope(s, 100, 6);
  // Six buckets over three samples are [0,0), [0,1), [1,1), [1,2), [2,2) and [2,3), so every
  // second one is empty and gives 0.
  EXPECT_EQ(many.peaks, (std::vector<float>{0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f}));
  EXPECT_EQ(many.sample_count, 3u);
  EXPECT_EQ(many.sample_rate, 100u);
}

TEST(MulticamEnvelope, FiftyMillisecondStepsOverThirtySeconds) {
  ClipAudio one{std::vector<float>(44100, 0.1f), 44100, 1};
  // One second holds 44100 samples, and 44100 / 2205 = 20 buckets.
  EXPECT_EQ(multicam_envelope(one).peaks.size(), 20u);
  ClipAudio two_minutes{std::vector<float>(44100 * 120, 0.1f), 44100, 120};
  const Envelope e = multicam_envelope(two_minutes);
  EXPECT_EQ(e.peaks.size(), 600u);
  EXPECT_EQ(e.sample_count, 44100u * 30);
  EXPECT_TRUE(multicam_envelope(ClipAudio{}).peaks.empty());
}

// Noise whose loudness changes every 50 ms at random, so that one lag fits best.
std::vector<float> varying_noise(int rate, double seconds, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> amp(0.05f, 1.0f), noise(-1.0f, 1.0f);
  std::vector<float> out(static_cast<std::size_t>(rate * seconds));
  float a = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The loudness changes every 400 samples at 8000 Hz, the same as the envelope's hop. The rate
    // must be at least 20, or the divisor would be 0.
    if (i % static_cast<std::size_t>(rate / 20) == 0) a = amp(gen);
    out[i] = a * noise(gen) * 0.9f;
  }
  return out;
}

TEST(MulticamSync, Offsets) {
  TempDir dir;
  const int rate = 8000;
  const auto base = varying_noise(rate, 6, 7);
  // One second of silence in front delays the sound by 20 envelope steps.
  std::vector<float> delayed(rate, 0.0f);
  delayed.insert(delayed.end(), base.begin(), base.end());
  const std::string a = dir.file("a.wav"), copy = dir.file("copy.flac"), late = dir.file("late.wav"),
                    silent = dir.file("silent.wav");
  write_sound(a, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, base);
  write_sound(copy, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, rate, 1, base);
  write_sound(late, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, delayed);
  write_sound(silent, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, std::vector<float>(rate * 2, 0.0f));
  const std::string missing = dir.file("missing.wav");

  EXPECT_EQ(multicam_sync({}, 1.0).value(), std::vector<double>{});
  EXPECT_EQ(multicam_sync({missing}, 1.0).value(), std::vector<double>{0.0});  // not decoded
  EXPECT_EQ(multicam_sync({a, copy}, 2.0).value(), (std::vector<double>{0.0, 0.0}));
  const auto offsets = multicam_sync({a, late, a}, 2.0).value();
  ASSERT_EQ(offsets.size(), 3u);
  EXPECT_NEAR(offsets[1], 1.0, 1e-9);
  EXPECT_NEAR(offsets[2], 0.0, 1e-9);
  // Swapping the files turns the sign round: the sound comes one second earlier in `a` than in the
  // new reference.
  EXPECT_NEAR(multicam_sync({late, a}, 2.0).value()[1], -1.0, 1e-9);
  // This limit allows 10 steps while the true shift is 20, so the answer is some other lag and
  // only its size can be checked.
  const double limited = multicam_sync({a, late}, 0.5).value()[1];
  EXPECT_LE(std::abs(limited), 0.5 + 1e-9);
  // maxLag 0 still tries -1, 0, +1 steps.
  EXPECT_LE(std::abs(multicam_sync({a, late}, 0.0).value()[1]), 0.05 + 1e-9);
  EXPECT_EQ(multicam_sync({silent, late}, 2.0).value()[1], 0.0);
  EXPECT_EQ(multicam_sync({a, silent}, 2.0).value()[1], 0.0);
  // The first two files decode well, yet the call returns the error alone and no partial offsets.
  EXPECT_EQ(multicam_sync({a, copy, missing}, 2.0).error(), "open " + missing + ": No such file or directory");
}

}  // namespace
}  // namespace zelvane::media_io
