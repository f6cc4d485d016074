#!/bin/sh
# Exports by quillorn-cli that go wrong midway, one with a zero byte in its text, and the
# formats the output name chooses.
#   cli_export_cases.sh CASE CLI
# Each case runs in a fresh folder of its own and exits 0 when the case holds.
set -u
case_name=$1
cli=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/quillorn-cli-export.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() {
  echo "$case_name: $*" >&2
  exit 1
}

# A text whose export takes a while (several seconds for the killed case, so that the kill
# surely comes first) and is far longer than a few kilobytes.
sentences=200
[ "$case_name" = killed ] && sentences=3000
i=0
while [ $i -lt $sentences ]; do
  printf 'This is sentence number %d. ' $i
  i=$((i + 1))
done >long.txt
printf 'old lesson' >out.wav

# The old file is as it was, and no partial file lies beside it.
old_file_kept() {
  [ "$(cat out.wav)" = "old lesson" ] || fail "the old out.wav was changed"
}
no_partial_file() {
  for partial in out.wav.partial-*; do
    [ -e "$partial" ] && fail "left $partial"
  done
  return 0
}

case "$case_name" in
  file_size_limit)
    # A disk that fills up midway, as a file size limit shows it (the signal ignored, so the
    # write fails with EFBIG instead of ending the program); in every format.
    for extension in wav mp3 ogg opus flac; do
      [ $extension = wav ] || cp out.wav out.$extension
      out=$( (trap '' XFSZ; ulimit -f 64; exec "$cli" export long.txt out.$extension) 2>&1)
      status=$?
      echo "$out"
      [ $status -eq 1 ] || fail "out.$extension: exit status $status"
      echo "$out" | grep -qF "export to out.$extension failed: File too large" ||
        fail "out.$extension: no reason given"
      [ "$(cat out.$extension)" = "old lesson" ] || fail "the old out.$extension was changed"
      for partial in out.$extension.partial-*; do
        [ -e "$partial" ] && fail "left $partial"
      done
    done
    true
    ;;
  formats)
    # The output name decides the format; the export names it and the voice, and its bar the
    # time left.
    printf 'One sentence. Another one. And a third one here.' >short.txt
    for extension in mp3 ogg opus flac wav WAV txt; do
      out=$("$cli" export short.txt "out.$extension" --voice 0 2>&1) ||
        fail "export to out.$extension failed: $out"
      echo "$out" | tr '\r' '\n'
      case $extension in
        mp3) expected="MP3, 22050 Hz mono" magic=$(printf '\377') ;;
        ogg) expected="Ogg Vorbis, 22050 Hz mono" magic=OggS ;;
        opus) expected="Opus, 24000 Hz mono" magic=OggS ;;
        flac) expected="FLAC, 22050 Hz mono" magic=fLaC ;;
        *) expected="WAV (mu-law), 44100 Hz stereo" magic=RIFF ;;
      esac
      first_line=$(echo "$out" | head -n 1)
      case $first_line in
        "$expected, voice "?*) ;;
        *) fail "out.$extension: says \"$first_line\", not \"$expected, voice ...\"" ;;
      esac
      [ "$(head -c ${#magic} "out.$extension")" = "$magic" ] || fail "out.$extension is not $expected"
      echo "$out" | tr '\r' '\n' | grep -qE '[0-9]+:[0-5][0-9] left' || fail "no time left shown"
      echo "$out" | tr '\r' '\n' | grep -qE '100%  done in [0-9]+:[0-5][0-9]' || fail "no end shown"
    done
    # The voice named is the one chosen.
    voice=$("$cli" voices | sed -n 's/^3\t//p')
    out=$("$cli" export short.txt out.ogg --voice 3 2>&1 | head -n 1)
    [ "$out" = "Ogg Vorbis, 22050 Hz mono, voice $voice" ] || fail "says \"$out\" for voice 3"
    ;;
  killed)
    "$cli" export long.txt out.wav 2>/dev/null &
    pid=$!
    # Until the audio is under way (at most 30 s), then the process is killed outright.
    tries=0
    until [ "$(cat out.wav.partial-* 2>/dev/null | wc -c)" -gt 10000 ]; do
      tries=$((tries + 1))
      [ $tries -le 600 ] || { kill -9 $pid; fail "no partial file appeared"; }
      sleep 0.05
    done
    kill -9 $pid
    wait $pid
    old_file_kept
    set -- out.wav.partial-??????
    [ $# -eq 1 ] && [ -s "$1" ] || fail "expected one partial file, found: $*"
    ;;
  nul)
    # A zero byte is spoken as a blank: the text after it is not dropped.
    printf 'Hello there.\0 This is the rest of the text.' >nul.txt
    printf 'Hello there.  This is the rest of the text.' >blank.txt
    printf 'Hello there.' >first.txt
    for name in nul blank first; do
      "$cli" export $name.txt $name.wav 2>/dev/null || fail "export of $name.txt failed"
    done
    [ "$(wc -c <nul.wav)" -eq "$(wc -c <blank.wav)" ] || fail "nul.wav and blank.wav differ in length"
    [ "$(wc -c <nul.wav)" -gt "$(wc -c <first.wav)" ] || fail "the text after the zero was dropped"
    ;;
  *)
    fail "unknown case"
    ;;
esac
