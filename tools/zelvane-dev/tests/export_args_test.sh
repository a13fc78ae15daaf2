#!/usr/bin/env bash
# export-args against stand-in ffmpeg scripts (FFMPEG_PATH), which decide the
# hardware choice: exact output and exit codes. The process id in the hidden
# sibling's name is written PID.
set -u
tool="$1"
fail=0
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# shellcheck source=expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"

# An ffmpeg without hardware encoders, and one whose h264_nvenc opens.
printf '#!/bin/sh\nexit 0\n' >"$tmp/soft"
printf '#!/bin/sh\n[ "$2" = -encoders ] && echo " V....D h264_nvenc  NVIDIA NVENC"\nexit 0\n' >"$tmp/nvenc"
chmod +x "$tmp/soft" "$tmp/nvenc"

args() {  # args FFMPEG JSON: the verb's output, the process id written PID
  printf '%s' "$2" >"$tmp/in.json"
  FFMPEG_PATH="$tmp/$1" "$tool" export-args "$tmp/in.json" | sed -E 's/\.partial-[0-9]+-/.partial-PID-/'
  return "${PIPESTATUS[0]}"
}

head='"ffmpeg","-y","-f","rawvideo","-pix_fmt"'
bt709='"-colorspace","bt709","-color_primaries","bt709","-color_trc","bt709","-color_range","tv"'
audio='"exportWithAudio":true,"audioWavPath":"/a/mix -i.wav"'
fps='"fps":{"numerator":30,"denominator":1}'

# 4:2:0 output at even sides takes yuv420p frames; the audio is the second input.
expect "audio in the encoder's own run, planar frames" 0 \
  '{"video":['"$head"',"yuv420p","-s","64x36","-r","30","-i","pipe:0","-i","file:/a/mix -i.wav","-c:v","libx264","-threads","0","-pix_fmt","yuv420p",'"$bt709"',"-b:v","6000000","-map","0:v:0","-map","1:a:0","-c:a","aac","/v/.a.mp4.partial-PID-1.mp4"],"mux":null}' -- \
  args soft '{"config":{"width":64,"height":36,'"$fps"',"format":"mp4","quality":"high",'"$audio"'},"outputPath":"/v/a.mp4"}'
expect "the audio read for the length of the frames" 0 \
  '{"video":['"$head"',"yuv420p","-s","64x36","-r","30","-i","pipe:0","-t","3.000000","-i","file:/a/mix -i.wav","-c:v","libx264","-threads","0","-pix_fmt","yuv420p",'"$bt709"',"-b:v","6000000","-map","0:v:0","-map","1:a:0","-c:a","aac","/v/.a.mp4.partial-PID-1.mp4"],"mux":null}' -- \
  args soft '{"config":{"width":64,"height":36,'"$fps"',"format":"mp4","quality":"high",'"$audio"'},"outputPath":"/v/a.mp4","frames":90}'
expect "hardware encoder, planar frames, no audio" 0 \
  '{"video":['"$head"',"yuv420p","-s","64x36","-r","30","-i","pipe:0","-c:v","h264_nvenc","-preset","p4","-tune","hq","-pix_fmt","yuv420p",'"$bt709"',"-b:v","1500000","/v/.a.mp4.partial-PID-1.mp4"],"mux":null}' -- \
  args nvenc '{"config":{"width":64,"height":36,'"$fps"',"format":"mp4","quality":"low"},"outputPath":"/v/a.mp4"}'
# Odd sides and alpha keep RGBA frames; webm takes opus.
expect "odd sides: RGBA frames" 0 \
  '{"video":['"$head"',"rgba","-s","65x36","-r","30","-i","pipe:0","-c:v","libx264","-threads","0","-pix_fmt","yuv420p","-vf","scale=out_color_matrix=bt709:out_range=tv",'"$bt709"',"-b:v","6000000","/v/.a.mp4.partial-PID-1.mp4"],"mux":null}' -- \
  args soft '{"config":{"width":65,"height":36,'"$fps"',"format":"mp4","quality":"high"},"outputPath":"/v/a.mp4"}'
expect "alpha webm with audio" 0 \
  '{"video":['"$head"',"rgba","-s","64x36","-r","30","-i","pipe:0","-i","file:/a/mix -i.wav","-c:v","libvpx-vp9","-threads","0","-pix_fmt","yuva420p","-b:v","3000000","-map","0:v:0","-map","1:a:0","-c:a","libopus","/v/.a.webm.partial-PID-1.webm"],"mux":null}' -- \
  args soft '{"config":{"width":64,"height":36,'"$fps"',"format":"webm","quality":"medium","alpha":true,'"$audio"'},"outputPath":"/v/a.webm"}'
# exportWithAudio without a file: nothing to mux.
expect "exportWithAudio without a file" 0 \
  '{"video":['"$head"',"rgba","-s","64x36","-r","30","-i","pipe:0","-c:v","gif","-b:v","1500000","/v/.a.gif.partial-PID-1.gif"],"mux":null}' -- \
  args soft '{"config":{"width":64,"height":36,'"$fps"',"format":"gif","quality":"low","exportWithAudio":true},"outputPath":"/v/a.gif"}'

expect "no output path" 1 'expected an object with "config", "outputPath" (a string) and optionally "frames" (a count)' -- \
  args soft '{"config":{}}'
expect "frames not a count" 1 'expected an object with "config", "outputPath" (a string) and optionally "frames" (a count)' -- \
  args soft '{"config":{},"outputPath":"/v/a.mp4","frames":-1}'
expect "a config without its format" 1 'missing field `format`' -- \
  args soft '{"config":{"width":64,"height":36,'"$fps"',"quality":"low"},"outputPath":"/v/a.mp4"}'
expect "no file" 2 "" -- "$tool" export-args
exit "$fail"
