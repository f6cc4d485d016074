// Leaks the leak checker does not report in the sanitizer build: libsndfile 1.2.0 does not free
// its Ogg and Vorbis encoder state when a write fails (a plain program that writes Vorbis into
// /dev/full and closes the file leaks it too), and the export tests fail writes on purpose.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libogg.so\n"
         "leak:libvorbis.so\n"
         "leak:libvorbisenc.so\n";
}
